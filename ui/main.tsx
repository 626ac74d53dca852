import { createRoot } from 'react-dom/client';
import { AppRoot } from './frame/AppRoot';
import { createSessionStore } from './frame/session';
import { installStoreBeforeClose } from './shell/beforeClose';
import './styles.css';

// The updater and app chunks import the bridge and the command map from this entry, so each is
// bundled here once.
export * from './shell/bridge';
export * from './shell/commands';

export { loadUpdateModules } from './frame/updateModules';

installStoreBeforeClose();
const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('The page has no #root element');
// Rendered without React's strict mode: its doubled effects would start every boot request and
// subscription twice.
// The active account is asked for before React's first render, which waits for a task of its own.
const session = createSessionStore();
void session.flows.start();
createRoot(rootElement).render(<AppRoot started={session} />);
