// How a card names its call's status, and which answer it is sending while one is on its way.
export type AnswerChoice = 'approve' | 'deny' | null;

export const statusLabel = (status: string) => status.replace('_', ' ');
