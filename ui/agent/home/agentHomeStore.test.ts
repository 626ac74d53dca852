import { describe, expect, it, onTestFinished } from 'vitest';
import { fake } from '../../test/fake';
import { agentRecordsChanged, attachAgentHome, type AgentRecordsKind } from '../storeFlows';
import { createAgentHomeStore } from './agentHomeStore';

const accountId = 'gmail:ann@example.com';

function seed() {
  fake().reply('list_agent_activity', []);
  fake().reply('list_agent_action_item', []);
  fake().reply('list_agent_unsubscribe', []);
}

const listCalls = () =>
  fake()
    .calls.filter((call) => call.cmd.startsWith('list_agent_'))
    .map((call) => call.cmd);

describe('the agent home store and the records flow', () => {
  it.each<[AgentRecordsKind, string[]]>([
    ['activityChanged', ['list_agent_activity', 'list_agent_unsubscribe']],
    ['actionItemsChanged', ['list_agent_action_item']],
    ['rulesChanged', []],
  ])('%s reads again %j', (kind, expected) => {
    seed();
    const home = createAgentHomeStore(accountId, () => true);
    onTestFinished(attachAgentHome(accountId, home.actions.recordsChanged));
    agentRecordsChanged(accountId, { kind });
    expect(listCalls()).toEqual(expected);
  });
});
