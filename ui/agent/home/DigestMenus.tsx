// The digest's two menus: which kinds of activity it lists, and over what span of time.
import { Check, ListFilter } from 'lucide-react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../shell/DropdownMenu';
import {
  activityFilterOptions,
  timeframeOptions,
  type ActivityFilterKey,
  type ActivityFilters,
} from './agentHomeModel';

export function ActivityFilterMenu({
  filters,
  toggle,
}: {
  filters: ActivityFilters;
  toggle: (key: ActivityFilterKey) => void;
}) {
  const noneOn = activityFilterOptions.every((option) => !filters[option.key]);
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          className="agent-home-menu-button"
          title="Filter recent updates"
          aria-label="Filter recent updates"
          data-highlighted-empty={noneOn || undefined}
        >
          <ListFilter size={14} />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" style={{ width: 270 }}>
        <div className="agent-home-menu-heading">Activity digest</div>
        <div className="agent-home-menu-note">Choose what appears in the agent summary.</div>
        {activityFilterOptions.map((option) => (
          <DropdownMenuItem
            key={option.key}
            role="menuitemcheckbox"
            aria-checked={filters[option.key]}
            className="agent-home-filter-item"
            onSelect={(event) => {
              event.preventDefault();
              toggle(option.key);
            }}
          >
            <span className="agent-home-checkbox" data-checked={filters[option.key] || undefined}>
              {filters[option.key] && <Check size={11} />}
            </span>
            <span>
              <span className="agent-home-filter-label">{option.label}</span>
              <span className="agent-home-filter-description">{option.description}</span>
            </span>
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function TimeframeMenu({
  timeframe,
  change,
}: {
  timeframe: string;
  change: (timeframe: string) => void;
}) {
  const label = timeframeOptions.find((option) => option.key === timeframe)?.label ?? 'Today';
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          className="agent-home-menu-button agent-home-timeframe-button"
          title="Change recent update timeframe"
        >
          {label}
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" style={{ width: 170 }}>
        <div className="agent-home-menu-heading">Timeframe</div>
        {timeframeOptions.map((option) => (
          <DropdownMenuItem
            key={option.key}
            role="menuitemradio"
            aria-checked={option.key === timeframe}
            className="agent-home-timeframe-item"
            onSelect={(event) => {
              event.preventDefault();
              change(option.key);
            }}
          >
            <span
              className="agent-home-radio-square"
              data-checked={option.key === timeframe || undefined}
            />
            {option.label}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
