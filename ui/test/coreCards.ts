// The card the core describes for a call, as ui/test/fixtures/toolCards.json holds it: the page's
// card tests draw only cards the core writes, and the core's preview test fails when one of them
// is no longer what it writes for that call.
import cards from './fixtures/toolCards.json';
import type { ToolCallDisplay } from '../agent/chat/chatMessages';

interface CoreCall {
  tool: string;
  arguments: Record<string, unknown>;
  output?: string | null;
  display: Partial<ToolCallDisplay>;
}

// Objects compare by their members, whatever their order.
function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (typeof value === 'object' && value !== null) {
    const keys = Object.keys(value).sort();
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonical((value as Record<string, unknown>)[key])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

const none: ToolCallDisplay = {
  actionUrl: null,
  domain: null,
  primary: null,
  rows: [],
  secondary: null,
  sender: null,
  senderEmail: null,
  subject: null,
  threadId: null,
  unsubscribeAction: null,
  unsubscribeId: null,
  unsubscribeUrl: null,
};

export function coreCard(
  tool: string,
  args: Record<string, unknown>,
  output: string | null = null,
): ToolCallDisplay {
  const call = canonical({ tool, arguments: args, output });
  const found = (cards as CoreCall[]).find(
    (card) =>
      canonical({ tool: card.tool, arguments: card.arguments, output: card.output ?? null }) ===
      call,
  );
  if (!found)
    throw new Error(
      `no card of the core for ${call}: add the call to ui/test/fixtures/toolCards.json`,
    );
  return { ...none, ...found.display };
}
