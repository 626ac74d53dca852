export * from '../mail/accountBridge';
