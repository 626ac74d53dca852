// What the agent home shows while the account's agent has not been set up.
import { focusHomeProps } from '../../shell/focusHome';
import { buttonStyles } from '../styles';
import { WizardScroll } from './WizardFrame';
import './config.css';

export function AgentSetupPrompt({
  accountEmail,
  onConfigure,
}: {
  accountEmail: string;
  onConfigure: () => void;
}) {
  return (
    <WizardScroll>
      <div className="setup-prompt">
        <h1 className="wizard-title">Configure your agent</h1>
        <p className="wizard-section-text">
          {`Set what the agent can do and which rules it should follow for ${accountEmail}.`}
        </p>
        {/* The one control, so the focus waits on it. */}
        <button
          type="button"
          style={buttonStyles.primary}
          onClick={onConfigure}
          {...focusHomeProps}
        >
          Configure your agent
        </button>
      </div>
    </WizardScroll>
  );
}
