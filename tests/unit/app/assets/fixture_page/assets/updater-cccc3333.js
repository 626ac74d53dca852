export const updater = 'updater';
