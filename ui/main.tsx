import { createRoot } from 'react-dom/client';
import { AppRoot } from './frame/AppRoot';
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
createRoot(rootElement).render(<AppRoot />);
