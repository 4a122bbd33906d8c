// A promise chain that runs tasks strictly one after another; a failed task
// does not stop the ones queued behind it (its caller hears the failure).

export interface Chain {
  /** Runs `task` once everything queued before it has settled. */
  run<T>(task: () => Promise<T> | T): Promise<T>;
  /** Settles once everything queued so far has settled. */
  idle(): Promise<void>;
}

export function createChain(): Chain {
  let tail: Promise<unknown> = Promise.resolve();
  return {
    run<T>(task: () => Promise<T> | T): Promise<T> {
      const result = tail.then(task);
      tail = result.catch(() => {});
      return result;
    },
    idle() {
      return tail.then(() => {});
    },
  };
}
