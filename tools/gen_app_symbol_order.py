#!/usr/bin/env python3
"""Lists the app module's functions that run in the application's first minute, for the linker.

    python3 tools/gen_app_symbol_order.py [--build build/default] [--seconds 75]

Starts the application module as the start-up benchmark does (its child mode, on a private Xvfb
display with a private session bus and an empty home), under Valgrind's callgrind for the given
time, and writes the functions of app.so it saw run to src/main/app_symbol_order.txt, sorted. The
app module is linked with that file as lld's symbol ordering file, so the code that runs first
lies together on few pages instead of spread over the whole module. Names that no longer exist
are skipped by the linker; rerun this after larger changes to what the first screens run.
Needs valgrind, Xvfb, dbus-daemon, objcopy and nm; a built default preset (the module, the
keychain helper and korvo_startup_bench).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HEADER = """# The app module's functions that run in the application's first minute, placed together by the
# linker (--symbol-ordering-file). Written by tools/gen_app_symbol_order.py; do not edit.
"""


def start_x_server():
    server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return server, ":" + server.stdout.readline().strip()


def start_session_bus():
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True)
    return bus, bus.stdout.readline().strip()


def defined_functions(library):
    names = set()
    for line in subprocess.check_output(["nm", "--defined-only", library], text=True).splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            names.add(fields[2])
    return names


def functions_run(profile, module_name):
    """The functions of the object whose path ends in module_name that callgrind saw run."""
    run, in_module = set(), False
    with open(profile) as lines:
        for line in lines:
            if line.startswith("ob="):
                in_module = line[3:].strip().endswith("/" + module_name)
            elif line.startswith("fn=") and in_module:
                run.add(re.sub(r"'\d+$", "", line[3:].strip()))
    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--seconds", type=int, default=75)
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.join(root, args.build)
    with tempfile.TemporaryDirectory() as work:
        # Valgrind reads neither split nor compressed debug info: copies without it, symbols kept.
        module = os.path.join(work, "app.so")
        bench = os.path.join(work, "korvo_startup_bench")
        subprocess.check_call(["objcopy", "--strip-debug", os.path.join(build, "data", "app.so"), module])
        subprocess.check_call(["objcopy", "--strip-debug", os.path.join(build, "bench", "korvo_startup_bench"), bench])
        shutil.copy(os.path.join(build, "data", "keychain_helper"), work)
        home = os.path.join(work, "home")
        os.mkdir(home)
        server, display = start_x_server()
        bus, bus_address = start_session_bus()
        try:
            environment = dict(os.environ, QT_QPA_PLATFORM="xcb", DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=bus_address,
                               HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
                               XDG_CACHE_HOME=home + "/.cache", KORVO_BENCH_LAUNCHED_NS="0",
                               KORVO_BENCH_RESIDENT_AFTER_S=str(args.seconds), KORVO_STARTUP_BASELINE_MODULE=module)
            environment.pop("WAYLAND_DISPLAY", None)
            profile = os.path.join(work, "callgrind.out")
            subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                            "--callgrind-out-file=" + profile, bench, "--startup-child=baseline"],
                           env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        finally:
            bus.terminate()
            server.terminate()
        defined = defined_functions(module)
        run = functions_run(profile, "app.so") & defined
        # Callgrind counts a function's cold part (its error paths and exception landing pads, which
        # GCC moves to .text.unlikely) as the function: the cold parts of the functions run are listed
        # too, so the few that do run lie together in .text.unlikely as well.
        names = sorted(run | {name + ".cold" for name in run if name + ".cold" in defined})
    if not names:
        sys.exit("no function of app.so was seen running")
    output = os.path.join(root, "src", "main", "app_symbol_order.txt")
    with open(output, "w") as order:
        order.write(HEADER + "".join(name + "\n" for name in names))
    print(f"{len(names)} functions written to {os.path.relpath(output, root)}")


if __name__ == "__main__":
    main()
