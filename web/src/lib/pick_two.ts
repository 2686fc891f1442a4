// Choosing two things to compare (revisions, baselines) from tick boxes.

/** Up to two chosen items in the order they were chosen; a third replaces the first. */
export function pickTwo(chosen: readonly number[], id: number, on: boolean): number[] {
  const rest = chosen.filter((c) => c !== id)
  return on ? [...rest, id].slice(-2) : rest
}
