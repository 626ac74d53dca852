// The generator of ui/shell/bridge.generated.ts (generateBridge.mjs).
export const generatedFile: string;
export function generateBridge(description: unknown): Promise<string>;
export function printedDescription(binary: string): unknown;
