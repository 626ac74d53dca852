// Which site icon stands for a tool call, and the distinct ones of a transcript for the strip.
import { mailProviderDomain } from '../../mail/senderHelpers';
import { agentTool } from '../../shell/agentTools';
import type { ThreadMetadata } from '../../mail/threadMetadata';
import type { LabelFormatter } from '../../mail/labelNames';
import { toolPartOf } from '../chat/chatMessages';
import type { AgentMessage } from '../types';
import {
  faviconDomainCandidates,
  toolDisplayModel,
  toolInitials,
  type ToolCardModel,
} from './toolDisplayModel';

export function toolIconCandidates(tool: string, model: ToolCardModel): string[] {
  if (agentTool(tool)?.icon === 'mailProvider') return [mailProviderDomain];
  return faviconDomainCandidates(model.domain);
}

function toolIconKey(tool: string, model: ToolCardModel): string {
  if (agentTool(tool)?.icon === 'actionItem') return 'action-item';
  const first = toolIconCandidates(tool, model)[0];
  return first ? `favicon:${first}` : `fallback:${toolInitials(model)}`;
}

export interface ActionIcon {
  id: string;
  tool: string;
  detail: ToolCardModel;
  iconKey: string;
}

export function transcriptActionIcons(
  messages: readonly AgentMessage[],
  metadataByThreadId: ReadonlyMap<string, ThreadMetadata>,
  labels: LabelFormatter,
): ActionIcon[] {
  const seen = new Set<string>();
  const icons: ActionIcon[] = [];
  for (let at = messages.length - 1; at >= 0; at -= 1) {
    const message = messages[at];
    const part = message.role === 'tool' ? toolPartOf(message) : null;
    if (!part) continue;
    const detail = toolDisplayModel(part, labels, metadataByThreadId);
    const iconKey = toolIconKey(part.tool, detail);
    if (seen.has(iconKey)) continue;
    seen.add(iconKey);
    icons.push({ id: message.id, tool: part.tool, detail, iconKey });
  }
  return icons.reverse();
}
