// The agent's declared records as the core lists them, for page tests: every member present, the
// ones a test does not name empty, as the core writes them.
import type {
  AgentActionItemDetails,
  AgentActivityDetails,
  ToolCard,
} from '../shell/bridge.generated';
import { emptyToolCard } from './coreCards.mjs';

export function toolCard(members: Partial<ToolCard> = {}): ToolCard {
  return { ...emptyToolCard, ...members };
}

export function activityDetails(members: Partial<AgentActivityDetails> = {}): AgentActivityDetails {
  return {
    tool: null,
    callId: null,
    threadId: null,
    source: null,
    display: null,
    outputPreview: null,
    error: null,
    reason: null,
    capability: null,
    provider: null,
    assistantMessageId: null,
    ...members,
  };
}

export function actionItemDetails(
  members: Partial<AgentActionItemDetails> = {},
): AgentActionItemDetails {
  return { sender: '', senderEmail: '', snippet: '', source: '', threadId: '', ...members };
}
