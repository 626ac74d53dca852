// The reach check's parts, as its test calls them.
type Row = { name: string; testHook: boolean };
type Source = { file: string; text: string };
type Sources = { tests: Source[]; page: Source[] };

// The application rows no page file calls, each with why.
export const withoutPageCaller: Map<string, string>;
export function treeSources(): Sources;
export function checkCommandReach(
  printed: Row[],
  sources: Sources,
  exempt?: Map<string, string>,
): { ok: boolean; message: string };
