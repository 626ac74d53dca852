// What the agent home shows while the account's agent is not set up.
import { buttonStyles } from '../styles';

export function AgentSetupPrompt({
  accountEmail,
  onConfigure,
}: {
  accountEmail: string;
  onConfigure: () => void;
}) {
  return (
    <div className="agent-setup-prompt" style={{ maxWidth: 560, margin: '56px auto' }}>
      <h2>Configure your agent</h2>
      <p>{`Set what the agent can do and which rules it should follow for ${accountEmail}.`}</p>
      <button type="button" style={buttonStyles.primary} onClick={onConfigure}>
        Configure your agent
      </button>
    </div>
  );
}
