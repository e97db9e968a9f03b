import { type DayDto, errorMessage } from "@/ipc";
import { formatCount, plural } from "@/lib/format";
import { useStore } from "@/lib/store";
import { Notice, ProgressBar, Select } from "@/ui";
import { DAY_BOUNDARIES, dayBoundary } from "./dayBoundary";
import type { Days } from "./useDays";

interface Props {
  days: Days;
  name: string;
  fileCount: number;
}

/** What the native side names a day's shoot: the day with its year, after the name typed. */
export function dayShootName(name: string, { key, label }: DayDto) {
  const day = `${label} ${Number(key.slice(0, -"-MM-DD".length))}`;
  return name ? `${name}, ${day}` : day;
}

/** The shoots that grouping by day would make. */
export function DayPreview({ days: { read, dates, groups, error }, name, fileCount }: Props) {
  const hour = useStore(dayBoundary);
  if (error) return <Notice tone="error">{errorMessage(error)}</Notice>;
  if (dates && Number(dates.dated) === 0) {
    return (
      <Notice tone="warning">
        These photos have no capture dates, so they cannot be split by day.
      </Notice>
    );
  }
  if (!dates || !groups) {
    return (
      <div className="import-reading">
        Reading capture dates… {read > 0 && `${formatCount(read)} of ${formatCount(fileCount)}`}
        <ProgressBar
          label="Reading capture dates"
          share={read > 0 ? read / fileCount : undefined}
        />
      </div>
    );
  }
  const unlisted = Number(groups.day_count) - groups.days.length;
  return (
    <div>
      <div className="import-boundary">
        <strong className="spacer">{plural(groups.day_count, "shoot")}</strong>
        <span className="soft">A day starts at</span>
        <Select
          label="A day starts at"
          options={DAY_BOUNDARIES}
          value={hour}
          onChange={dayBoundary.choose}
        />
      </div>
      <ul className="import-list import-days">
        {groups.days.map((day) => (
          <li key={day.key} title={day.key}>
            <span className="truncate spacer">{dayShootName(name, day)}</span>
            <span className="faint">{plural(day.count, "file")}</span>
          </li>
        ))}
        {unlisted > 0 && <li className="faint">And {plural(unlisted, "more day")}</li>}
      </ul>
      <p className="setting-hint">
        {Number(dates.file_time) > 0 &&
          `${plural(dates.file_time, "file")} without a capture time will go by the file’s date. `}
        {Number(dates.undated) > 0 &&
          `${plural(dates.undated, "unreadable file")} will join no shoot.`}
      </p>
    </div>
  );
}
