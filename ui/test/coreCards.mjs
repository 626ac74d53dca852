// The card the core describes for a call, as ui/test/fixtures/toolCards.json holds it: the page's
// card tests draw only cards the core writes, and the core's preview test
// (ToolCallPreview.WritesEveryCardThePageIsTestedWith) fails when one of them is no longer what it
// writes for that call.
import cards from './fixtures/toolCards.json' with { type: 'json' };

// Objects compare by their members, whatever their order.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (typeof value === 'object' && value !== null) {
    const members = Object.keys(value)
      .sort()
      .map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`);
    return `{${members.join(',')}}`;
  }
  return JSON.stringify(value);
}

// A card with no member set, as the core writes one for a tool it does not know.
export const emptyToolCard = {
  actionUrl: null,
  domain: null,
  kind: 'thread_only',
  primary: null,
  primaryIsPlaceholder: false,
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

export function coreCard(tool, args, output = null) {
  const call = canonical({ tool, arguments: args, output });
  const found = cards.find(
    (card) =>
      canonical({ tool: card.tool, arguments: card.arguments, output: card.output ?? null }) ===
      call,
  );
  if (!found) {
    throw new Error(
      `no card of the core for ${call}: add the call to ui/test/fixtures/toolCards.json`,
    );
  }
  return { ...emptyToolCard, ...found.display };
}
