// The home of a configured agent: the items that need the user, and the digest of what it did.
import type { AgentHomeItem, AgentUpdateGroup } from '../types';
import type { AgentHomeActions, AgentHomeData } from './agentHomeStore';
import { ActivityFilterMenu, TimeframeMenu } from './DigestMenus';
import { AgentHomeSection } from './HomeSection';
import { AttentionRow, UpdateGroup, type FindUnsubscribeLink } from './HomeRows';

export interface AgentHomeListsProps {
  state: AgentHomeData;
  homeActions: AgentHomeActions;
  rows: AgentHomeItem[];
  groups: AgentUpdateGroup[];
  select: (item: AgentHomeItem) => void;
  review: (threadId: string) => void;
  findLink: FindUnsubscribeLink;
}

const errorsOf = (...texts: (string | null)[]) =>
  texts.filter((text): text is string => text !== null);

export function AgentHomeLists({
  state,
  homeActions,
  rows,
  groups,
  select,
  review,
  findLink,
}: AgentHomeListsProps) {
  const { filters, timeframe, openGroup, selectedId } = state;
  const updateCount = groups.reduce((sum, group) => sum + group.items.length, 0);
  return (
    <div className="agent-home-scroll">
      <div className="agent-home-column">
        <AgentHomeSection
          title="Requires attention"
          count={rows.length}
          empty="Nothing needs your input right now."
          errors={errorsOf(state.loadErrors.actionItems, state.actionErrors.attention)}
        >
          <div role="listbox" aria-label="Attention items" className="agent-attention-list">
            {rows.map((row) => (
              <AttentionRow
                key={row.id}
                item={row}
                selected={row.id === selectedId}
                select={() => select(row)}
                review={() => review(row.threadId)}
              />
            ))}
          </div>
        </AgentHomeSection>
        <AgentHomeSection
          title="Recent updates"
          count={updateCount}
          empty="No updates yet."
          errors={errorsOf(
            state.loadErrors.activity,
            state.loadErrors.suggestions,
            state.actionErrors.updates,
          )}
          accessory={
            <>
              <ActivityFilterMenu filters={filters} toggle={homeActions.toggleFilter} />
              <TimeframeMenu timeframe={timeframe} change={homeActions.setTimeframe} />
            </>
          }
        >
          {groups.map((group) => (
            <UpdateGroup
              key={group.action}
              group={group}
              open={openGroup === group.action}
              toggle={() => homeActions.toggleGroup(group.action)}
              review={review}
              resolve={(row, decision) =>
                void homeActions.decideSuggestion(row, decision, findLink)
              }
              findLink={findLink}
            />
          ))}
        </AgentHomeSection>
      </div>
    </div>
  );
}
