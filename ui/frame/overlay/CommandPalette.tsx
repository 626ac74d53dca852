// The command palette as far as the frame wires it: one button per command it hands in.
import { ModalFrame } from '../../shell/ModalFrame';
import type { AgentChat } from '../../agent/types';

export interface CommandPaletteProps {
  agentChats: AgentChat[];
  onNavigate: (labelId: string) => void;
  onAgent: () => void;
  onNewAgentChat: () => void;
  onAgentChat: (chatId: string) => void;
  onSearch: () => void;
  onSettings: () => void;
  onCompose: () => void;
  onToggleTheme: () => void;
  onReply?: () => void;
  onForward?: () => void;
  onClose: () => void;
}

export function CommandPalette(props: CommandPaletteProps) {
  const rows: [string, (() => void) | undefined][] = [
    ['Inbox', () => props.onNavigate('INBOX')],
    ['Agent', props.onAgent],
    ['New agent chat', props.onNewAgentChat],
    ...props.agentChats.map((chat): [string, () => void] => [
      chat.title,
      () => props.onAgentChat(chat.id),
    ]),
    ['Search', props.onSearch],
    ['Settings', props.onSettings],
    ['Compose', props.onCompose],
    ['Toggle theme', props.onToggleTheme],
    ['Reply', props.onReply],
    ['Forward', props.onForward],
  ];
  return (
    <ModalFrame
      label="Commands"
      zIndex={120}
      veil="rgba(0, 0, 0, 0.45)"
      panelStyle={{ width: 560, padding: 8 }}
      onCancel={props.onClose}
    >
      <div role="listbox" aria-label="Commands" className="palette-rows">
        {rows.map(
          ([label, run]) =>
            run && (
              <button
                key={label}
                type="button"
                role="option"
                aria-selected={false}
                className="palette-row"
                onClick={run}
              >
                {label}
              </button>
            ),
        )}
      </div>
    </ModalFrame>
  );
}
