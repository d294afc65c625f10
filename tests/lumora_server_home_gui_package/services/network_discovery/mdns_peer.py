"""An independent mDNS peer for the announcement tests (python3-zeroconf, run with /usr/bin/python3).

  mdns_peer.py watch TYPE        prints one JSON line per event for services of TYPE:
                                 {"event": "ready"} once browsing, then "added" (resolved: name,
                                 port, TXT bytes as hex, server) and "removed"; runs until stdin closes.
  mdns_peer.py occupy TYPE NAME ADDRESS
                                 registers NAME itself (taking the name on the network), prints
                                 {"event": "ready"} once announced; withdraws when stdin closes.
"""
import json
import socket
import sys

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceStateChange, Zeroconf

from lumora_test import TIME_FACTOR


def say(**fields):
    print(json.dumps(fields), flush=True)


def watch(service_type):
    zc = Zeroconf(ip_version=IPVersion.V4Only)

    def changed(zeroconf, service_type, name, state_change):
        if state_change is ServiceStateChange.Added:
            info = zeroconf.get_service_info(service_type, name, timeout=int(5000 * TIME_FACTOR))
            if info is None:
                say(event="unresolved", name=name)
                return
            say(event="added", name=name, port=info.port, txt=info.text.hex(), server=info.server,
                addresses=info.parsed_addresses())
        elif state_change is ServiceStateChange.Removed:
            say(event="removed", name=name)

    ServiceBrowser(zc, service_type, handlers=[changed])
    say(event="ready")
    sys.stdin.read()
    zc.close()


def occupy(service_type, name):
    zc = Zeroconf(ip_version=IPVersion.V4Only)
    info = ServiceInfo(service_type, f"{name}.{service_type}", port=9, properties={"occupied": "yes"},
                       server="lumora-occupier.local.", addresses=[socket.inet_aton(sys.argv[4])])
    zc.register_service(info)
    say(event="ready")
    sys.stdin.read()
    zc.unregister_service(info)
    zc.close()


if __name__ == "__main__":
    if sys.argv[1] == "watch":
        watch(sys.argv[2])
    elif sys.argv[1] == "occupy":
        occupy(sys.argv[2], sys.argv[3])
    else:
        sys.exit(f"unknown mode {sys.argv[1]}")
