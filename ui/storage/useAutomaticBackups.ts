// The workspace's side of automatic backups: one scheduler per account while
// the workspace is open, reading the preferences as they are when a backup
// fires rather than when it was scheduled.
import { useEffect, useRef } from 'react';
import { service } from '../account/serviceClient';
import { backupCallsWithToken, type TokenBackupCalls } from './backupCalls';
import type { ProviderId } from './providers';
import { BackupScheduler } from './scheduler';
import type { BackupPrefs } from './schedule';
import { makeManager } from './useConnections';

/** The service's backup procedures. */
export function serviceBackupCalls(): TokenBackupCalls {
  // Undefined members are left out of the body, which is how the service wants an empty folder.
  return {
    backup: (input) => service().storage.backup.mutate({ ...input, provider: input.provider as ProviderId }),
    backupAll: (input) => service().storage.backupAll.mutate({ ...input, provider: input.provider as ProviderId }),
  };
}

export interface AutomaticBackups {
  /** A saved change to an existing song. */
  songSaved(songId: string): void;
}

export function useAutomaticBackups(accountId: string, prefs: BackupPrefs, notify: (message: string) => void, calls: () => TokenBackupCalls = serviceBackupCalls): AutomaticBackups {
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;
  const notifyRef = useRef(notify);
  notifyRef.current = notify;
  const callsRef = useRef(calls);
  const current = useRef<BackupScheduler | null>(null);

  useEffect(() => {
    const s = new BackupScheduler({
      accountId,
      prefs: () => prefsRef.current,
      calls: backupCallsWithToken(makeManager(accountId), callsRef.current()),
      notify: (m) => notifyRef.current(m),
    });
    current.current = s;
    s.start();
    return () => {
      s.dispose();
      if (current.current === s) current.current = null;
    };
  }, [accountId]);

  return { songSaved: (id) => current.current?.songSaved(id) };
}
