import type { ToolCard } from '../shell/bridge.generated';

// The core's card of a call of `tool`, from ui/test/fixtures/toolCards.json; throws, naming the
// call, when the file does not hold it.
export function coreCard(
  tool: string,
  args: Record<string, unknown>,
  output?: string | null,
): ToolCard;

// A card with no member set, as the core writes one for a tool it does not know.
export const emptyToolCard: ToolCard;
