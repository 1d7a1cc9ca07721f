"""A private copy of the tests' Wine prefix, for tests that need a Wine server of their own."""
import os
import subprocess


def copy_prefix(shared, target, env):
    """Fills the folder `target` with a copy of the prefix `shared`, or boots a new prefix there when `shared` has
    none yet."""
    if os.path.exists(os.path.join(shared, "system.reg")):
        subprocess.run(["cp", "-a", shared + "/.", target], check=True)
    else:
        subprocess.run(["wine", "wineboot", "-i"], env=dict(env, WINEPREFIX=target), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
