import { useEffect, useState } from 'react';

/**
 * The value `ms` after it last changed; an emptied value at once, so clearing a
 * search clears its results without the wait.
 */
export function useDebouncedQuery(value: string, ms: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    if (value === '') {
      setSettled('');
      return;
    }
    const t = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return value === '' ? '' : settled;
}
