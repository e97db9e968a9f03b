import "./Keys.css";

/** A shortcut as key caps, such as ["Ctrl", "Z"]. */
export function Keys({ keys }: { keys: readonly string[] }) {
  return (
    <span className="keys">
      {keys.map((key) => (
        <kbd key={key}>{key}</kbd>
      ))}
    </span>
  );
}
