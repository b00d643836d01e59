#!/usr/bin/env python3
"""Peak memory of `lumivane --stdio` while one call waits for the brokerage and large lines
queue behind it: the first call's token request is held by the sandbox, then LINES lines of
SIZE bytes each (pings with a long id string) arrive. Prints one JSON object.
   stdio_memory.py LUMIVANE SANDBOX_URL [LINES] [SIZE]
Run it where the keys can be read (a keyring session) and the sandbox serves SANDBOX_URL."""
import json
import os
import subprocess
import sys
import threading
import time
import urllib.request

lumivane, sandbox = sys.argv[1], sys.argv[2]
lines = int(sys.argv[3]) if len(sys.argv) > 3 else 16
size = int(sys.argv[4]) if len(sys.argv) > 4 else 2_000_000


def fault(body):
    request = urllib.request.Request(sandbox + "/_sandbox/faults", json.dumps(body).encode(),
                                     {"Content-Type": "application/json"})
    urllib.request.urlopen(request, timeout=10).read()


fault({"path": "/oauth2/token", "delay_ms": 5000})
env = dict(os.environ, TEVRA_API_BASE_URL=sandbox)
child = subprocess.Popen([lumivane, "--stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         env=env)
quote = {"jsonrpc": "2.0", "id": 0, "method": "tools/call",
         "params": {"name": "get_quote", "arguments": {"symbol": "005930"}}}
child.stdin.write((json.dumps(quote) + "\n").encode())
child.stdin.flush()
time.sleep(0.5)  # the call is waiting for its token by now
# Answers are read as they come, as a host does, while the lines are still being written.
reader = threading.Thread(target=lambda: [child.stdout.readline() for _ in range(lines + 1)])
reader.start()
for i in range(lines):
    ping = '{"jsonrpc":"2.0","id":"' + str(i) + "x" * size + '","method":"ping"}\n'
    child.stdin.write(ping.encode())
    child.stdin.flush()
reader.join()
with open(f"/proc/{child.pid}/status") as status:
    peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
child.stdin.close()
child.wait(timeout=60)
print(json.dumps({"lines": lines, "line_bytes": size, "peak_rss_kib": peak}))
