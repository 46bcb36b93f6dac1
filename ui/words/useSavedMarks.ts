// Which words show as saved: what the bank's list holds, plus what was saved
// here since, until the list catches up.
import { useCallback, useMemo, useState } from 'react';
import { savedWords } from './bank';
import { useBankList, useBankSave } from './wordApi';
import type { SourceKind } from './types';

export function useSavedMarks() {
  const list = useBankList('');
  const save = useBankSave();
  const [local, setLocal] = useState<ReadonlySet<string>>(new Set());
  const marks = useMemo(() => savedWords(list.data, local), [list.data, local]);
  const saveWord = useCallback(
    (word: string, kind: SourceKind, seed: string) => {
      save.mutate(
        { word, source: { kind, seed } },
        {
          onSuccess: () => setLocal((s) => new Set(s).add(word.trim().toLowerCase())),
          // The views show nothing for a failed save; the log keeps it.
          onError: (e) => console.warn(`[Words] could not save "${word}" to the word bank`, e),
        },
      );
    },
    [save],
  );
  return { isSaved: marks.isSaved, saveWord };
}
