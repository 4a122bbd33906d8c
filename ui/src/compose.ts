// The compose window's request chain: takes the core's compose requests one
// by one and tells the core after each that the window may be shown. There is
// no editor yet, so a request's note is not loaded: the compose is presented
// with what the request names.
import { invoke } from './shell/page';

export interface ComposeRequest {
  id?: number | null;
  owner?: string;
  pinned?: boolean;
  always_on_top?: boolean;
}

const dispatch = <T = unknown>(op: string, args: unknown) => invoke<T>('dispatch', { op, args });

async function pullOnce(generation: number, alive: () => boolean): Promise<void> {
  while (alive()) {
    const request = await dispatch<ComposeRequest | null>('compose-next', { generation });
    if (!request || !alive()) return;
    await dispatch('compose-present', {
      generation,
      id: request.id ?? null,
      owner: request.owner ?? '',
      pinned: request.pinned ?? false,
      always_on_top: request.always_on_top ?? false,
      at: null,
    });
  }
}

/** A pull function whose passes run one after another; `onError` gets each failure. */
export function composeRequestChain(
  generation: () => number,
  alive: () => boolean,
  onError: (error: unknown) => void,
): () => Promise<void> {
  let chain = Promise.resolve();
  return () => {
    chain = chain.then(() => pullOnce(generation(), alive).catch(onError));
    return chain;
  };
}
