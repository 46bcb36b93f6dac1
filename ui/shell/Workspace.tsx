// The signed-in workspace: sidebar, the active view, the editor with its tool
// panel, and the flows that cross views (opening, creating and deleting songs,
// leaving the editor, startup, inactivity sign-out, the window-close guard).
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import type { SongRecord } from '../account/localDb';
import { LAST_SONG_KEY } from '../account/localDb';
import type { AccountSyncHandle } from '../account/AccountSyncGate';
import { TRASH_QUERY } from '../account/queryKeys';
import { service } from '../account/serviceClient';
import { useSyncWaiting } from '../account/useSyncStatus';
import { VerificationBanner } from '../account/VerificationBanner';
import type { EditorSong } from '../editor/LyricsEditor';
import { TITLE_INPUT_ID } from '../editor/ids';
import { editorMetronome, recorderMetronome } from '../metronome/editorSlot';
import { editorDictation } from '../speech/editorSlot';
import { editorRecorder } from '../speech/recorderSlot';
import { recorderPage } from '../speech/recorderPageSlot';
import { useSessionRetention } from '../speech/sessionRetention';
import type { DictationSlotProps } from '../editor/LyricsEditor';
import { createSaveHandler } from '../library/saveHandler';
import { DEFAULT_TITLE, DRAFT_ID, templateText, type TemplateId } from '../library/songRules';
import { listTrash, purgeExpiredTrash } from '../library/trash';
import { useSongLibrary } from '../library/useSongLibrary';
import { filterByScope, joinProjectIds, scopeOptions, validScope, type ProjectScope } from '../library/projectScope';
import { useProjectMembership } from '../library/useProjectMembership';
import type { SongSort } from '../library/songSearch';
import { closeNeedsGuard } from '../library/guard';
import { accountScopedKey, storageGet, storageSet } from '../platform/storage';
import { appCustomProperties, editorCustomProperties } from '../appearance/palette';
import { exportSettingsFile } from '../settings/importExport';
import { usePreferences } from '../settings/PreferencesProvider';
import { useGoals } from '../goals/useGoals';
import { widgetPlacement } from '../goals/widget';
import type { HelpRequest } from '../help/request';
import { KEY_BINDINGS } from './keyBindings';
import { ConfirmDialog, Modal, UnsavedChangesDialog } from './dialogs';
import type { PanelTab } from './EditorLayout';
import type { LookUpProps, LyricsFieldApi } from '../editor/LyricsField';
import type { ToolId } from '../words/zezivudiz';
import { KeyboardShortcutsTable } from './KeyboardShortcuts';
import { UpdatesSection } from '../updates/UpdatesSection';
import { BackupProviderRows } from '../storage/BackupProviderRows';
import { useAutomaticBackups } from '../storage/useAutomaticBackups';
import { NAV, Sidebar, type ViewId } from './Sidebar';
import { ToastHost, useToast } from './toasts';
import { SongList } from './SongList';
import { useUnsavedChangesGuard } from './useUnsavedChangesGuard';
import { useResolvedTheme } from './theme';
import { libraryDialogs, ProjectStrip, ProjectsView, TimestampsView, VersionHistoryPanel } from './libraryViews';
import { listProjects, useProjects } from '../library/projects/projectsApi';
import { statistics } from '../editor/statistics';
import { PROJECT_LIST_QUERY, projectQuery } from '../account/queryKeys';
import { useWindowCloseGuard } from './windowClose';
import { useTransfer } from '../transfer/useTransfer';
import { transcribeImage } from '../ai/transcribe';
import { useInlineSuggestions } from '../ai/useInlineSuggestions';
import { isMetronomeSettings } from '../metronome/model';
import { formatSongFileName } from '../library/songRules';
import { typeWords } from '../library/projects/projectTypes';
import './Workspace.css';

// Each feature's code arrives when it is first opened; the song list is all a start needs.
const loadEditor = () => import('./EditorView');
const EditorView = lazy(loadEditor);
// The dialog and its pages arrive when Settings is first opened.
const SettingsDialog = lazy(() => import('../settings/SettingsDialog'));
const TrashView = lazy(() => import('./TrashView').then((m) => ({ default: m.TrashView })));
const GoalsWidget = lazy(() => import('../goals/GoalsWidget'));
const HelpDialog = lazy(() => import('../help/HelpDialog'));
const ZeziVudizPanel = lazy(() => import('../words/ZeziVudizPanel'));
const BankPanel = lazy(() => import('../words/BankPanel'));
const RhymeDictionaryView = lazy(() => import('../words/RhymeDictionaryView'));
const LookUpPopover = lazy(() => import('../words/LookUpPopover'));
const AiPanel = lazy(() => import('../ai/AiPanel'));

const ACTIVITY_EVENTS = ['pointerdown', 'pointermove', 'keydown', 'wheel'] as const;
const INACTIVITY_CHECK_MS = 30_000;

export function Workspace({ handle, email }: { handle: AccountSyncHandle; email: string }) {
  const { preferences } = usePreferences();
  const theme = useResolvedTheme(preferences.appearance.theme);
  // Recomputed whole on every change of the record, so a skin or theme lands in one paint.
  const look = useMemo(
    () => ({ ...appCustomProperties(preferences.appearance, theme), ...editorCustomProperties(preferences.editor, preferences.appearance, theme) }),
    [preferences.appearance, preferences.editor, theme],
  );
  return (
    <div className="workspace" data-theme={theme} lang={preferences.general.language} data-testid="shell.signed-in" style={look as React.CSSProperties}>
      <ToastHost notifications={preferences.notifications}>
        <WorkspaceBody handle={handle} email={email} theme={theme} />
      </ToastHost>
    </div>
  );
}

function WorkspaceBody({ handle, email, theme }: { handle: AccountSyncHandle; email: string; theme: 'dark' | 'light' }) {
  const { preferences, store, flushPending } = usePreferences();
  const general = preferences.general;
  const toast = useToast();
  const queryClient = useQueryClient();
  const library = useSongLibrary(handle.prepared);
  const profile = useQuery({ queryKey: ['user.getProfile'], queryFn: () => service().user.getProfile.query() });

  const [view, setView] = useState<ViewId>('songs');
  const [openProjectId, setOpenProjectId] = useState<string | null>(null);
  const [returnProject, setReturnProject] = useState<string | null>(null);
  const [tab, setTab] = useState<PanelTab>('zezivudiz');
  const [openSongId, setOpenSongId] = useState<string | null>(null);
  const [isDraft, setIsDraft] = useState(false);
  const [draftLyrics, setDraftLyrics] = useState('');
  const [trashOpen, setTrashOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [scopeChoice, setScope] = useState<ProjectScope>('all');
  const [pendingDelete, setPendingDelete] = useState<{ id: string; title: string } | null>(null);
  const [signingOut, setSigningOut] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  // Dictation's missing-model error opens the dialog on the page that downloads models.
  const [settingsPage, setSettingsPage] = useState<'recording' | undefined>(undefined);
  const [dictating, setDictating] = useState(false);
  const dictation = useCallback(
    (p: DictationSlotProps) =>
      editorDictation({
        ...p,
        onOpenModels: () => {
          setSettingsPage('recording');
          setSettingsOpen(true);
        },
        onActiveChange: setDictating,
      }),
    [],
  );
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<SongSort>('updated');
  const [help, setHelp] = useState<HelpRequest | null>(null);
  const goals = useGoals(handle.accountId, preferences, toast);
  const backups = useAutomaticBackups(handle.accountId, preferences.sync, (message) => toast('backupComplete', message));
  const backupsRef = useRef(backups);
  backupsRef.current = backups;
  const goalsAt = widgetPlacement(preferences.goals);

  const guard = useUnsavedChangesGuard({ autoSave: general.autoSave, confirmBeforeDiscard: general.confirmBeforeDiscard });
  const lastSongKey = accountScopedKey(LAST_SONG_KEY, handle.accountId);

  // The list catches up a moment after a first save; keep showing what was open meanwhile.
  const lastOpen = useRef<SongRecord | null>(null);
  const found = library.songs.find((s) => s.id === openSongId) ?? null;
  if (found) lastOpen.current = found;
  else if (lastOpen.current?.id !== openSongId) lastOpen.current = null;
  const openSong = found ?? lastOpen.current;
  const editorSong: EditorSong | null = isDraft
    ? { id: DRAFT_ID, title: DEFAULT_TITLE, lyrics: draftLyrics }
    : openSong
      ? {
          id: openSong.id,
          title: openSong.title,
          lyrics: openSong.lyrics,
          bpm: openSong.bpm,
          key: openSong.key,
          genre: openSong.genre,
          metronomeSettings: openSong.metronomeSettings,
        }
      : null;

  // A song deleted on another device leaves the list at the next pull; the
  // editor lets go of it rather than keep editing a song that is gone.
  const openTitle = openSong?.title ?? '';
  useEffect(() => {
    if (isDraft || openSongId === null || library.loading || found) return;
    let current = true;
    library.ops
      .getSong(openSongId)
      .then((row) => {
        if (!current || (row && row.deletedAt === null)) return;
        // Removed elsewhere while being edited: the edit lives on as a copy, so carry on there.
        const copy = row?.keptAs;
        if (copy) {
          void guard.guardAction(() => {
            setOpenSongId(copy);
            storageSet(lastSongKey, copy);
          });
          return;
        }
        setOpenSongId(null);
        lastOpen.current = null;
        toast('info', `"${openTitle}" was deleted on another device.`);
      })
      .catch((e) => console.warn('[Songs] could not check the open song', e));
    return () => {
      current = false;
    };
  }, [isDraft, openSongId, library.loading, library.ops, found, openTitle, toast, guard.guardAction, lastSongKey]);

  const membership = useProjectMembership();
  const joined = useMemo(() => joinProjectIds(library.songs, membership.projectIdsBySong), [library.songs, membership.projectIdsBySong]);
  const options = useMemo(() => scopeOptions(membership.projects, joined), [membership.projects, joined]);
  const scope = validScope(scopeChoice, options);

  const trash = useQuery({ queryKey: TRASH_QUERY, queryFn: listTrash });
  const trashCount = trash.data?.count ?? null;

  useEffect(() => handle.prepared.notices.subscribe((n) => toast(n.kind, n.message)), [handle.prepared, toast]);
  const syncWaiting = useSyncWaiting(handle.prepared.songEngine);

  const refreshSongs = useCallback(async () => {
    await handle.prepared.songEngine?.reconcile();
  }, [handle.prepared]);

  // --- navigation ---------------------------------------------------------
  const showSong = useCallback(
    (id: string) => {
      setOpenSongId(id);
      setIsDraft(false);
      setTrashOpen(false);
      setView('songs');
      setReturnProject(null);
      storageSet(lastSongKey, id);
    },
    [lastSongKey],
  );
  const open = (id: string) => void guard.guardAction(() => showSong(id));
  const newSong = (template: TemplateId) =>
    void guard.guardAction(() => {
      setView('songs');
      setOpenSongId(null);
      setTrashOpen(false);
      setReturnProject(null);
      setDraftLyrics(templateText(template));
      setIsDraft(true);
    });
  const goHome = () =>
    void guard.guardAction(() => {
      setView('songs');
      setOpenSongId(null);
      setIsDraft(false);
      setTrashOpen(false);
    });
  // Back from the editor lands where the song was opened from: its project, while that still exists.
  const projects = useProjects();
  const backProject = returnProject ? (projects.data?.find((p) => p.id === returnProject) ?? null) : null;
  const goBack = () => {
    if (!backProject) return goHome();
    void guard.guardAction(async () => {
      // Another device may have deleted the project since the list was fetched: ask again, or trust the list when offline.
      const fresh = await queryClient.fetchQuery({ queryKey: PROJECT_LIST_QUERY, queryFn: listProjects, staleTime: 0 }).catch(() => null);
      const stillThere = fresh ? fresh.some((p) => p.id === backProject.id) : true;
      setOpenSongId(null);
      setIsDraft(false);
      setReturnProject(null);
      if (stillThere) {
        setOpenProjectId(backProject.id);
        setView('projects');
      } else {
        setView('songs');
      }
    });
  };
  const openFromProject = (songId: string, projectId: string) =>
    void guard.guardAction(() => {
      showSong(songId);
      setReturnProject(projectId);
    });
  const createSongInProject = async (projectId: string, title: string, lyrics: string) => {
    const song = await library.ops.createSong({ title, lyrics, projectId });
    goals.recordSongCreated(songsRef.current.filter((s) => s.id !== song.id).length);
    for (const queryKey of [PROJECT_LIST_QUERY, projectQuery(projectId)]) void queryClient.invalidateQueries({ queryKey });
    lastOpen.current = { ...song, deletedAt: null };
    showSong(song.id);
    setReturnProject(projectId);
  };
  const changeView = (id: ViewId) =>
    void guard.guardAction(() => {
      setView(id);
      setTrashOpen(false);
      setOpenProjectId(null);
      if (id === 'songs') {
        setOpenSongId(null);
        setIsDraft(false);
      }
    });
  const signOut = () =>
    void guard.guardAction(() => {
      setSigningOut(true);
      queryClient.clear();
      void handle.signOut();
    });

  // --- saving -------------------------------------------------------------
  const isDraftRef = useRef(isDraft);
  isDraftRef.current = isDraft;
  const draftRef = useRef(draftLyrics);
  draftRef.current = draftLyrics;
  const songsRef = useRef(library.songs);
  songsRef.current = library.songs;
  const onSave = useMemo(
    () =>
      createSaveHandler({
        isDraft: () => isDraftRef.current,
        draftTemplate: () => draftRef.current,
        storedLyrics: (id) => songsRef.current.find((s) => s.id === id)?.lyrics,
        createSong: (input) => library.ops.createSong(input),
        // The backup waits for the local write; it never holds up the save itself.
        updateSong: (id, changes) => library.ops.updateSong(id, changes).then(() => backupsRef.current.songSaved(id)),
        setSaving,
        adoptCreated: (song) => {
          goals.recordSongCreated(songsRef.current.filter((s) => s.id !== song.id).length);
          isDraftRef.current = false;
          lastOpen.current = { ...song, deletedAt: null };
          showSong(song.id);
        },
        toast,
        recordWords: goals.recordWords,
      }),
    [library.ops, showSong, toast, goals],
  );

  // --- word tools ---------------------------------------------------------
  const [zzText, setZzText] = useState('');
  const [zzTool, setZzTool] = useState<ToolId>('rhymes');
  const editorApi = useRef<LyricsFieldApi | null>(null);
  const editorSongId = useRef<string | null>(null);
  editorSongId.current = editorSong?.id ?? null;
  // A word chosen in the Rhyme Dictionary, where the open song's editor is not on screen, waits for it.
  const waitingWords = useRef<{ songId: string; text: string } | null>(null);
  const registerEditor = useCallback((api: LyricsFieldApi | null) => {
    editorApi.current = api;
    const waiting = waitingWords.current;
    if (!api || !waiting) return;
    waitingWords.current = null;
    if (waiting.songId === editorSongId.current) api.insertAtCaret(waiting.text, 'text');
  }, []);
  const insertWord = useCallback((text: string) => {
    const songId = editorSongId.current;
    if (songId === null) return;
    if (editorApi.current) return editorApi.current.insertAtCaret(text, 'text');
    const earlier = waitingWords.current?.songId === songId ? waitingWords.current.text : '';
    waitingWords.current = { songId, text: earlier ? `${earlier} ${text}` : text };
  }, []);
  const wordSeams = useMemo(
    () => ({
      renderLookUp: (p: LookUpProps) => (
        <Suspense fallback={null}>
          <LookUpPopover {...p} />
        </Suspense>
      ),
    }),
    [],
  );

  // --- import and export ---------------------------------------------------
  const transfer = useTransfer({
    Modal,
    toast: (message) => toast('info', message),
    guardAction: (action) => void guard.guardAction(action),
    rules: { isMetronomeSettings },
    fileName: (song) => formatSongFileName(song, general.fileNamingConvention),
    createSong: (input) => library.ops.createSong(input),
    songExists: async (id) => (await library.ops.getSong(id).catch(() => undefined))?.deletedAt === null,
    openSong: (id, projectId) => {
      showSong(id);
      if (!projectId) return;
      setReturnProject(projectId);
      for (const queryKey of [PROJECT_LIST_QUERY, projectQuery(projectId)]) void queryClient.invalidateQueries({ queryKey });
    },
    songCreated: (id) => goals.recordSongCreated(songsRef.current.filter((s) => s.id !== id).length),
    setLyrics: (text) => {
      if (!editorApi.current) return false;
      editorApi.current.setLyrics(text);
      return true;
    },
    songOpen: editorSong !== null,
    transcribeImage,
    typeWords,
    count: (lyrics) => statistics(lyrics),
    localSong: (id) => songsRef.current.find((s) => s.id === id),
    importBundle: (input) => service().project.importBundle.mutate(input as Parameters<ReturnType<typeof service>['project']['importBundle']['mutate']>[0]),
    openProject: (id) => {
      for (const queryKey of [PROJECT_LIST_QUERY, projectQuery(id)]) void queryClient.invalidateQueries({ queryKey });
      void refreshSongs();
      setOpenProjectId(id);
      setView('projects');
    },
  });
  // Inline suggestions read the song as stored, like the AI panel; a draft has no details yet.
  const inlineAi = useInlineSuggestions(
    editorSong && { id: editorSong.id, dictating, meta: isDraft ? {} : { title: editorSong.title, genre: editorSong.genre, key: editorSong.key, bpm: editorSong.bpm } },
  );
  const editorSeams = useMemo(() => ({ ...wordSeams, onDropFiles: transfer.openTextImport, ai: inlineAi }), [wordSeams, transfer.openTextImport, inlineAi]);

  // --- deleting -----------------------------------------------------------
  const runDelete = (id: string) =>
    void guard.guardAction(() => {
      if (id === openSongId) {
        setOpenSongId(null);
        lastOpen.current = null;
      }
      library.ops
        .deleteSong(id)
        .then(() => queryClient.invalidateQueries({ queryKey: TRASH_QUERY }))
        .catch((e) => toast('info', (e as Error).message));
    });
  const askDelete = (song: SongRecord) => {
    if (general.confirmBeforeDelete) setPendingDelete({ id: song.id, title: song.title });
    else runDelete(song.id);
  };

  // --- startup ------------------------------------------------------------
  const started = useRef(false);
  useEffect(() => {
    if (started.current || library.loading) return;
    started.current = true;
    if (general.startupBehavior === 'new-song') {
      setDraftLyrics(templateText(general.defaultNewSongTemplate));
      setIsDraft(true);
    } else if (general.startupBehavior === 'last-song') {
      const last = storageGet(lastSongKey);
      if (last !== null && library.songs.some((s) => s.id === last)) showSong(last);
    }
  }, [library.loading, library.songs, general.startupBehavior, general.defaultNewSongTemplate, lastSongKey, showSong]);

  // The editor is what a writer opens next: fetch it once the list is up, so keys typed into a new song are not lost to its loading.
  useEffect(() => {
    const t = setTimeout(() => void loadEditor().catch((e) => console.warn('[Shell] could not preload the editor', e)), 1000);
    return () => clearTimeout(t);
  }, []);

  useEffect(() => {
    void purgeExpiredTrash().then((purged) => {
      if (purged) void queryClient.invalidateQueries({ queryKey: TRASH_QUERY });
    });
  }, [queryClient]);

  // --- inactivity sign-out -------------------------------------------------
  const timeout = preferences.privacy.sessionTimeoutMinutes;
  const signOutRef = useRef(signOut);
  signOutRef.current = signOut;
  useEffect(() => {
    if (timeout <= 0) return;
    let last = Date.now();
    const touch = () => (last = Date.now());
    for (const e of ACTIVITY_EVENTS) window.addEventListener(e, touch, { passive: true });
    const check = setInterval(() => {
      if (Date.now() - last >= timeout * 60_000) signOutRef.current();
    }, INACTIVITY_CHECK_MS);
    return () => {
      for (const e of ACTIVITY_EVENTS) window.removeEventListener(e, touch);
      clearInterval(check);
    };
  }, [timeout]);

  // --- window close -------------------------------------------------------
  const endOfSession = useSessionRetention(handle.prepared, preferences.recording.keepRecordingsAfterSession);
  useWindowCloseGuard(
    () => closeNeedsGuard({ ...guard.editor.current, autoSave: general.autoSave, confirmBeforeDiscard: general.confirmBeforeDiscard }),
    guard.guardAction,
    endOfSession,
  );

  let main;
  if (view === 'timestamps') {
    main = <TimestampsView />;
  } else if (view === 'rhyme') {
    main = <RhymeDictionaryView accountId={handle.accountId} onInsert={editorSong ? insertWord : undefined} />;
  } else if (view === 'projects') {
    main = (
      <ProjectsView
        openProjectId={openProjectId}
        onOpenProject={setOpenProjectId}
        onOpenSong={openFromProject}
        createSongInProject={createSongInProject}
        songs={library.songs}
        figures={statistics}
        defaultTemplate={general.defaultNewSongTemplate}
        trashEnabled={general.trashEnabled}
        trashCount={trashCount}
        onOpenTrash={() =>
          void guard.guardAction(() => {
            setView('songs');
            setOpenSongId(null);
            setIsDraft(false);
            setTrashOpen(true);
            void queryClient.invalidateQueries({ queryKey: TRASH_QUERY });
          })
        }
        toast={(message) => toast('info', message)}
        dialogs={libraryDialogs}
        transfer={transfer.projects}
      />
    );
  } else if (view === 'recorder') {
    const recSong = isDraft ? null : openSong;
    main = recorderPage({
      songId: recSong?.id ?? null,
      songTitle: recSong?.title,
      songs: library.songs,
      onSelectSong: (id) => {
        setOpenSongId(id);
        setIsDraft(false);
      },
      renderMetronome: (panel) => recorderMetronome({ settings: recSong?.metronomeSettings, ...panel }),
      onOpenSongList: goHome,
      preferences,
      renderConfirm: (r) => <ConfirmDialog {...r} testId="recorder.confirm-delete" />,
      toast: (message) => toast('info', message),
    });
  } else if (view !== 'songs') {
    const label = NAV.find((n) => n.id === view)!.label;
    main = (
      <section className="placeholder-view" data-testid={`view.${view}`}>
        <header className="view-header">
          <h1>{label}</h1>
        </header>
        <p className="empty-state">
          {label} is not part of this build yet.
        </p>
      </section>
    );
  } else if (trashOpen) {
    main = <TrashView onBack={() => setTrashOpen(false)} afterChange={refreshSongs} />;
  } else if (editorSong) {
    main = (
      <EditorView
        tab={tab}
        onTab={setTab}
        backLabel={backProject?.name ?? 'Your Songs'}
        onBack={goBack}
        strip={
          !isDraft && (
            <Suspense fallback={null}>
              <ProjectStrip songId={editorSong.id} />
            </Suspense>
          )
        }
        panels={{
          zezivudiz: (
            <Suspense fallback={<p className="empty-state">Loading…</p>}>
              <ZeziVudizPanel text={zzText} onText={setZzText} tool={zzTool} onTool={setZzTool} onSelect={(s) => insertWord(s.word)} />
            </Suspense>
          ),
          bank: (
            <Suspense fallback={<p className="empty-state">Loading…</p>}>
              <BankPanel onInsert={insertWord} />
            </Suspense>
          ),
          record: editorRecorder({
            songId: isDraft ? null : editorSong.id,
            preferences,
            onInsertText: (text) => editorApi.current?.insertAtCaret(text, 'transcript'),
            toast: (message) => toast('info', message),
            renderConfirm: (r) => <ConfirmDialog {...r} testId="recorder.confirm-delete" />,
          }),
          ai: (
            <Suspense fallback={<p className="empty-state">Loading…</p>}>
              {/* The assistant reads the song as stored; a new draft has no lyrics or details yet. */}
              <AiPanel
                key={editorSong.id}
                lyrics={isDraft ? '' : editorSong.lyrics}
                meta={isDraft ? {} : { title: editorSong.title, genre: editorSong.genre, key: editorSong.key, bpm: editorSong.bpm }}
                onInsert={insertWord}
              />
            </Suspense>
          ),
          versions: (
            <Suspense fallback={<p className="empty-state">Loading saved versions…</p>}>
              <VersionHistoryPanel songId={isDraft ? null : editorSong.id} currentLyrics={editorSong.lyrics} pull={refreshSongs} dialogs={libraryDialogs} />
            </Suspense>
          ),
        }}
        song={editorSong}
        isDraft={isDraft}
        saving={saving}
        syncPending={!isDraft && (library.pending.has(editorSong.id) || library.localOnly.has(editorSong.id))}
        syncWaiting={syncWaiting || library.localOnly.has(editorSong.id)}
        onSave={onSave}
        onStateChange={guard.setEditorState}
        registerSave={guard.registerSave}
        metronome={editorMetronome}
        registerEditor={registerEditor}
        seams={editorSeams}
        dictation={dictation}
        fileActions={transfer.editorButtons}
      />
    );
  } else {
    main = (
      <SongList
        songs={filterByScope(joined, scope)}
        loading={library.loading}
        scope={scope}
        scopeOptions={options}
        onScope={setScope}
        defaultTemplate={general.defaultNewSongTemplate}
        trashButton={{ show: general.trashEnabled || (trashCount ?? 0) > 0 || trash.isError, count: trashCount }}
        onOpen={open}
        onNew={newSong}
        onDelete={askDelete}
        onImport={() => transfer.chooseSongFile()}
        search={search}
        onSearch={setSearch}
        sort={sort}
        onSort={setSort}
        onOpenTrash={() => {
          // A delete still waiting in the outbox would be missing from the list.
          void handle.prepared.songEngine?.flushNow().catch(() => null).then(() => queryClient.invalidateQueries({ queryKey: TRASH_QUERY }));
          setTrashOpen(true);
        }}
      />
    );
  }

  return (
    <>
      <Sidebar
        active={view}
        email={email}
        signingOut={signingOut}
        onNavigate={(id) => (id === 'songs' ? goHome() : changeView(id))}
        onSignOut={signOut}
        onSettings={() => {
          setSettingsPage(undefined);
          setSettingsOpen(true);
        }}
        onHelp={() => setHelp({})}
        onImportFile={editorSong ? transfer.openTextImport : undefined}
        goals={
          goalsAt === 'sidebar' && (
            <Suspense fallback={null}>
              <GoalsWidget tracker={goals.tracker} goals={preferences.goals} placement="sidebar" />
            </Suspense>
          )
        }
        notice={<VerificationBanner accountId={handle.accountId} emailVerified={profile.data?.emailVerified} />}
      />
      <main className="main-content">
        {goalsAt === 'center' && (
          <Suspense fallback={null}>
            <GoalsWidget tracker={goals.tracker} goals={preferences.goals} placement="center" />
          </Suspense>
        )}
        <Suspense fallback={<div className="view-loading" aria-busy="true" />}>{main}</Suspense>
      </main>
      {settingsOpen && (
        <Suspense fallback={null}>
          <SettingsDialog
            preferences={preferences}
            accountId={handle.accountId}
            theme={theme}
            initialCategory={settingsPage}
            onClose={() => setSettingsOpen(false)}
            updateSection={(section, partial) => {
              store.updateSection(section, partial);
              // The service decides between the bin and a purge from the synced value: send it now.
              if (section === 'general' && 'trashEnabled' in partial) void flushPending().catch((e) => console.warn('[Settings] flush failed', e));
            }}
            replaceAll={(record) => store.replaceAll(record)}
            resetAll={() => store.reset()}
            resetSection={(section) => store.resetSection(section)}
            exportSettings={() => exportSettingsFile(store)}
            importSettings={(text) => store.importJson(text)}
            onSignOut={signOut}
            onAccountDeleted={() => {
              setSigningOut(true);
              queryClient.clear();
              void handle.signOut();
            }}
            toast={toast}
            shortcuts={<KeyboardShortcutsTable />}
            updates={<UpdatesSection />}
            backup={<BackupProviderRows accountId={handle.accountId} sync={preferences.sync} update={(partial) => store.updateSection('sync', partial)} />}
          />
        </Suspense>
      )}
      {transfer.dialogs}
      {help && (
        <Suspense fallback={null}>
          <HelpDialog request={help} onClose={() => setHelp(null)} shortcuts={KEY_BINDINGS} />
        </Suspense>
      )}
      {pendingDelete && (
        <ConfirmDialog
          testId="shell.delete-confirm"
          title={general.trashEnabled ? 'Move to Recently Deleted?' : 'Delete song?'}
          message={
            general.trashEnabled
              ? `Move "${pendingDelete.title}" to Recently Deleted? You can restore it before it's permanently deleted.`
              : `Delete "${pendingDelete.title}"? This cannot be undone.`
          }
          confirm={general.trashEnabled ? 'Move to Recently Deleted' : 'Delete'}
          onCancel={() => setPendingDelete(null)}
          onConfirm={() => {
            const id = pendingDelete.id;
            setPendingDelete(null);
            runDelete(id);
          }}
        />
      )}
      {guard.dialog && (
        <UnsavedChangesDialog
          reason={guard.dialog.reason}
          title={guard.editor.current.title}
          saving={guard.dialog.saving}
          saveError={guard.dialog.saveError}
          onCancel={guard.cancel}
          onDiscard={guard.discard}
          onSave={() => void guard.saveAndProceed()}
          fallbackTitle={guard.editor.current.fallbackTitle}
          onSaveAsFallback={() => void guard.saveAndProceed(guard.editor.current.fallbackTitle)}
          onEnterTitle={() => {
            // Focus first, in the click itself: the dialog's clean-up then finds the focus
            // taken and leaves it, and nothing reads the focus in a gap between the two.
            document.getElementById(TITLE_INPUT_ID)?.focus();
            guard.cancel();
          }}
        />
      )}
    </>
  );
}
