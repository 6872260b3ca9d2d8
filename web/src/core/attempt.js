// Steps whose failure must not stop what comes after them: `attempt` starts one and lets it go,
// `quietly` waits for one and answers its result, or the fallback when it failed.
export function attempt(step) {
  try {
    const result = step()
    if (result && typeof result.catch === 'function') result.catch(() => {})
  } catch {
    // ignored on purpose
  }
}

export async function quietly(step, fallback = undefined) {
  try {
    return await step()
  } catch {
    return fallback
  }
}
