// Gives code run outside a browser (benchmarks) the object database and the
// named locks the sync engine expects.
import 'fake-indexeddb/auto';
import { setLockManagerForTests } from '../../platform/locks';
import { MemoryLockManager } from '../../platform/memoryLocks';

setLockManagerForTests(new MemoryLockManager());
