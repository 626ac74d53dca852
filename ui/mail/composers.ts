// The views that write mail, loaded apart from the page's start as one script (the editor they
// carry is the page's largest part): see lazyComposers.tsx.
export { ComposeView } from './compose/ComposeView';
export { InlineBox } from './reply/InlineBox';
