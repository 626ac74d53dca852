// The composer alone, sending through the Gmail client of the fake core's account "a": a page for
// browser checks of the editor and the composer under the shell's policy.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { ComposeView } from '../../../mail/compose/ComposeView';
import { accountGmailClient } from '../../../mail/gmail/accountClient';
import '../../../styles.css';

const sendCalls = { count: 0 };
(window as unknown as { __sendCalls: typeof sendCalls }).__sendCalls = sendCalls;

function Harness() {
  const [status, setStatus] = useState('');
  const [mount, setMount] = useState(0);
  return (
    <div style={{ display: 'flex', flexDirection: 'column', height: '100vh' }}>
      <output id="status">{status}</output>
      <ComposeView
        key={mount}
        profile={{ name: 'Ann Lee', email: 'ann@example.com' }}
        onDirtyChange={() => {}}
        onDiscard={() => setStatus('discarded')}
        lookForEarlierSend={async () => false}
        onSentEarlier={() => setStatus('sent')}
        onSend={async (message) => {
          // Counted before the send, for engines without the core, where it then fails.
          sendCalls.count += 1;
          // Made here: without the core there are no endpoints to build a client from.
          await accountGmailClient('a').sendMessage(message);
          setStatus('sent');
          setMount((n) => n + 1);
        }}
      />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Harness />);
