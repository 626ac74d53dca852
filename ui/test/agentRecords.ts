// The agent's declared records as the core lists them, for page tests: every member present, the
// ones a test does not name empty, as the core writes them.
import type {
  AgentActionItemDetails,
  AgentActivityDetails,
  ToolCard,
} from '../shell/bridge.generated';

export function toolCard(members: Partial<ToolCard> = {}): ToolCard {
  return {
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
    ...members,
  };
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
