export * from '../mail/useShortcuts';
