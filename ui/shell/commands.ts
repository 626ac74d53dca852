import { invoke } from './bridge';
import type { AgentChat, AgentMessage } from '../agent/types';
export const commands = {
  list_chat: (a: { accountId: string }) => invoke<AgentChat[]>('list_chat', a),
  create_chat_record: (a: { accountId: string; title?: string }) =>
    invoke<AgentChat>('create_chat_record', a),
  rename_chat: (a: { accountId: string; chatId: string; title: string }) =>
    invoke<AgentChat>('rename_chat', a),
  delete_chat: (a: { accountId: string; chatId: string }) => invoke<null>('delete_chat', a),
  list_message: (a: { accountId: string; chatId: string }) =>
    invoke<AgentMessage[]>('list_message', a),
};
