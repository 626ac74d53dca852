// A reply shape as the core's description prints it (src/commands/reply_shape.hpp).
export type PrintedShape =
  | 'string'
  | 'number'
  | 'boolean'
  | 'null'
  | 'unknown'
  | { literal: string }
  | { nullable: PrintedShape }
  | { array: PrintedShape }
  | { oneOf: PrintedShape[] }
  | { record: string }
  | { enum: string };

export interface PrintedBook {
  records: Record<string, { key: string; shape: PrintedShape; optional?: boolean }[]>;
  enums: Record<string, string[]>;
}

export interface PrintedDescription extends PrintedBook {
  commands: { name: string; reply: PrintedShape }[];
}

export interface SessionStep {
  cmd: string;
  args?: unknown;
}

// Why `value` is not of `shape`, one line per fault (none when it fits).
export function shapeFaults(
  value: unknown,
  shape: PrintedShape,
  book: PrintedBook,
  at?: string,
): string[];

// The fake core's replies over `steps` (by default the session that calls every command it
// answers) held to the description's reply shapes.
export function checkFakeReplies(
  description: PrintedDescription,
  steps?: SessionStep[],
): Promise<{ ok: boolean; message: string }>;
