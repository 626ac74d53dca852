// The page's command map as the check reads it: each name's arguments, in declaration order, as
// "string", "number", "boolean", "any", "object" or "enum(a|b)", with "?" when optional; of
// `CoreCommands` unless the interface is named.
export function pageCommands(
  name?: 'CoreCommands' | 'ShellCommands',
): Map<string, { key: string; text: string }[]>;
