// The editor's dictation controller as a hook: the session lives in a
// DictationController; the hook feeds it the latest settings and callbacks and
// re-renders on its changes.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { DictationController, type DictationOptions, type DictationSnapshot } from './controller';
import type { HostBridge } from './DesktopTranscriber';

export interface DictationHandle extends DictationSnapshot {
  start: () => Promise<void>;
  stop: () => Promise<void>;
}

export function useDictation(options: DictationOptions, bridge?: HostBridge): DictationHandle {
  const latest = useRef(options);
  latest.current = options;
  const [controller] = useState(() => new DictationController(() => latest.current, bridge));
  const snap = useSyncExternalStore(controller.subscribe, controller.snapshot, controller.snapshot);
  useEffect(() => () => controller.teardown(), [controller]);
  useEffect(() => {
    if (!options.enabled && controller.busy) void controller.stop();
  }, [options.enabled, controller]);
  return { ...snap, start: controller.start, stop: controller.stop };
}
