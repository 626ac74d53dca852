export * from '../frame/Kbd';
