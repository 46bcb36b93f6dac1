// "Recently Deleted": what the service keeps after a delete, with restore and purge.
import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { emptyTrash, listTrash, purgeItem, restoreItem, trashFailureText, type TrashItem } from '../library/trash';
import { trashAgeText } from '../library/songRules';
import { TRASH_QUERY } from '../account/queryKeys';
import { ConfirmDialog } from './dialogs';

export function TrashView({ onBack, afterChange }: { onBack: () => void; afterChange: () => Promise<void> }) {
  const client = useQueryClient();
  const trash = useQuery({ queryKey: TRASH_QUERY, queryFn: listTrash, staleTime: 0 });
  const [error, setError] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<{ kind: 'purge'; item: TrashItem } | { kind: 'empty' } | null>(null);

  const run = async (op: () => Promise<void>) => {
    setError(null);
    try {
      await op();
    } catch (e) {
      setError(trashFailureText(e));
    }
    await client.invalidateQueries({ queryKey: TRASH_QUERY });
    await afterChange().catch((e) => console.error('[Trash] refresh failed', e));
  };
  const items = trash.data?.items ?? [];

  return (
    <section className="trash-view" data-testid="trash.view">
      <header className="view-header">
        <button type="button" className="button ghost" onClick={onBack} data-testid="trash.back">
          ← Back
        </button>
        <h1>Recently Deleted</h1>
        <div className="view-actions">
          {items.length > 0 && (
            <button type="button" className="button danger-quiet" onClick={() => setConfirm({ kind: 'empty' })} data-testid="trash.empty">
              Empty
            </button>
          )}
        </div>
      </header>
      {error !== null && (
        <p className="inline-error" role="alert">
          {error}
        </p>
      )}
      {trash.isPending ? (
        <p className="muted">Loading…</p>
      ) : trash.isError ? (
        <p className="inline-error">Couldn't load Recently Deleted. Try again.</p>
      ) : items.length === 0 ? (
        <p className="empty-state">Nothing here. Deleted songs and projects appear in this bin.</p>
      ) : (
        <ul className="trash-list">
          {items.map((item) => (
            <li key={`${item.type}:${item.id}`} className="trash-row" data-testid="trash.item">
              <div>
                <span className="trash-name">{item.name}</span> <span className="tag">{item.type === 'song' ? 'Song' : 'Project'}</span>
                <p className="muted">
                  {trashAgeText(item.deletedAt, item.purgesAt)}
                  {item.type === 'project' &&
                    item.songCount !== undefined &&
                    ` · its ${item.songCount} ${item.songCount === 1 ? 'song stays' : 'songs stay'} in your library`}
                </p>
              </div>
              <div className="view-actions">
                <button type="button" className="button" aria-label={`Restore ${item.name}`} onClick={() => void run(() => restoreItem(item))} data-testid="trash.item.restore">
                  Restore
                </button>
                <button
                  type="button"
                  className="button danger-quiet"
                  aria-label={`Permanently delete ${item.name}`}
                  onClick={() => setConfirm({ kind: 'purge', item })}
                  data-testid="trash.item.purge"
                >
                  Delete
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
      {confirm?.kind === 'purge' && (
        <ConfirmDialog
          title="Delete permanently?"
          message={`Permanently delete "${confirm.item.name}"? This cannot be undone.`}
          confirm="Delete permanently"
          onCancel={() => setConfirm(null)}
          onConfirm={() => {
            const item = confirm.item;
            setConfirm(null);
            void run(() => purgeItem(item));
          }}
        />
      )}
      {confirm?.kind === 'empty' && (
        <ConfirmDialog
          title="Empty Recently Deleted?"
          message={`Permanently delete ${items.length} ${items.length === 1 ? 'item' : 'items'}? This cannot be undone.`}
          confirm="Empty"
          onCancel={() => setConfirm(null)}
          onConfirm={() => {
            setConfirm(null);
            void run(emptyTrash);
          }}
        />
      )}
    </section>
  );
}
