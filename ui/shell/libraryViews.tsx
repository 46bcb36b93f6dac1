// The song library's views as the shell mounts them: each arrives as its own
// chunk when first shown, and all of them use the shell's dialogs.
import { lazy } from 'react';
import type { DialogKit } from '../library/dialogKit';
import { ConfirmDialog, Modal } from './dialogs';

export const libraryDialogs: DialogKit = { Modal, Confirm: ConfirmDialog };

export const VersionHistoryPanel = lazy(() => import('../library/versions/VersionHistoryPanel'));
export const TimestampsView = lazy(() => import('../library/versions/TimestampsView'));
export const ProjectsView = lazy(() => import('../library/projects/ProjectsView'));
export const ProjectStrip = lazy(() => import('../library/projects/ProjectStrip'));
