// Only the answer to the latest request counts: each request takes a ticket, and an answer
// whose ticket is no longer the newest is dropped by its caller.
export interface Latest {
  /** Takes a ticket; the returned check is true while no newer ticket was taken. */
  next(): () => boolean
}

export function latest(): Latest {
  let current = 0
  return {
    next() {
      const mine = ++current
      return () => mine === current
    },
  }
}
