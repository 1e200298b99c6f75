#!/usr/bin/env python3
"""YAML update benchmark: our default loader and dumper against PyYAML's C core.

Generates a configuration of about 1.2 MB (nested maps and lists, numbers, booleans,
null, Chinese text; no line breaks inside texts), loads and dumps it with
yaml.CSafeLoader/yaml.CDumper (sorted keys, block style, ASCII only, width 80) and with
build/.../bench/yaml_bench, compares both outputs byte for byte and prints the figures;
then runs one real update of the file through the updater (plain, and with the library
readied first) and prints its peak memory, checking that the file ends up as PyYAML's output.

Usage: bench/yaml_bench.py [PATH/TO/yaml_bench] [REPEATS]
"""
import json
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

import yaml

CHINESE = "服务器配置玩家世界欢迎来到我们的插件权限管理员经济系统商店传送家园领地"
WORDS = ["spawn", "world", "nether", "end", "player", "admin", "shop", "home", "warp", "chat",
         "enabled", "limit", "timeout", "message", "format", "prefix", "suffix", "group"]


def text(rng):
    kind = rng.random()
    if kind < 0.3:
        return "".join(rng.choice(CHINESE) for _ in range(rng.randint(2, 12)))
    if kind < 0.4:
        # Long enough to fold at column 80.
        return " ".join(rng.choice(WORDS) for _ in range(rng.randint(12, 25)))
    if kind < 0.5:
        return "&a" + rng.choice(WORDS) + " " + "".join(rng.choice(CHINESE) for _ in range(3))
    return rng.choice(WORDS) + "_" + str(rng.randint(0, 999))


def scalar(rng):
    kind = rng.random()
    if kind < 0.25:
        return rng.randint(-10**6, 10**6)
    if kind < 0.35:
        return round(rng.uniform(-1000, 1000), rng.randint(0, 6))
    if kind < 0.45:
        return rng.random() < 0.5
    if kind < 0.5:
        return None
    return text(rng)


def node(rng, depth):
    if depth >= 4 or rng.random() < 0.45:
        return scalar(rng)
    if rng.random() < 0.3:
        return [node(rng, depth + 1) for _ in range(rng.randint(0, 6))]
    return {f"{rng.choice(WORDS)}-{i}": node(rng, depth + 1) for i in range(rng.randint(0, 8))}


def generate(target_bytes):
    rng = random.Random(20261221)
    config = {}
    i = 0
    while True:
        config[f"section-{i:05d}"] = {f"{w}-{j}": node(rng, 1) for j, w in enumerate(rng.sample(WORDS, 6))}
        i += 1
        if i % 50 == 0:
            source = yaml.dump(config, Dumper=yaml.CDumper, allow_unicode=True, sort_keys=False)
            if len(source.encode()) >= target_bytes:
                return source


def pyyaml_update(source, repeats):
    best_load = best_dump = float("inf")
    out = None
    for _ in range(repeats):
        start = time.perf_counter()
        data = yaml.load(source, Loader=yaml.CSafeLoader)
        best_load = min(best_load, time.perf_counter() - start)
        start = time.perf_counter()
        out = yaml.dump(data, Dumper=yaml.CDumper, allow_unicode=False, sort_keys=True,
                        default_flow_style=False, indent=2, width=80)
        best_dump = min(best_dump, time.perf_counter() - start)
    return best_load, best_dump, out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "dev", "bench", "yaml_bench")
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    source = generate(1_200_000)
    with tempfile.TemporaryDirectory() as work:
        input_path = os.path.join(work, "config.yml")
        ours_path = os.path.join(work, "ours.yml")
        with open(input_path, "w", encoding="utf-8") as f:
            f.write(source)
        py_load, py_dump, py_out = pyyaml_update(source, repeats)
        run = subprocess.run([program, input_path, ours_path, str(repeats)], check=True, capture_output=True, text=True)
        ours = json.loads(run.stdout)
        with open(ours_path, "r", encoding="utf-8", newline="") as f:
            our_out = f.read()
        updater_peaks = {}
        for mode in ([], ["--ready"]):
            with open(ours_path, "w", encoding="utf-8") as f:
                f.write(source)
            run = subprocess.run([program, "--updater", ours_path, *mode], check=True, capture_output=True, text=True)
            updater_peaks["readied" if mode else "plain"] = json.loads(run.stdout.splitlines()[-1])["peak_rss_kib"]
            with open(ours_path, "r", encoding="utf-8", newline="") as f:
                if f.read() != py_out:
                    print(f"the real update ({'readied' if mode else 'plain'}) wrote other bytes than PyYAML")
                    return 1
    py_total = py_load + py_dump
    our_total = ours["load_seconds"] + ours["dump_seconds"]
    identical = our_out == py_out
    print(f"input: {len(source.encode()):,} bytes; output: {len(py_out):,} bytes (PyYAML), {len(our_out):,} bytes (ours)")
    print(f"PyYAML C core: load {py_load * 1000:.1f} ms, dump {py_dump * 1000:.1f} ms, total {py_total * 1000:.1f} ms; "
          f"peak RSS of the Python process {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.1f} MiB")
    print(f"ours:          load {ours['load_seconds'] * 1000:.1f} ms, dump {ours['dump_seconds'] * 1000:.1f} ms, "
          f"total {our_total * 1000:.1f} ms; peak RSS {ours['peak_rss_kib'] / 1024:.1f} MiB")
    print(f"speed-up: {py_total / our_total:.1f}x; outputs identical: {identical}")
    print(f"peak RSS through the real updater: {updater_peaks['plain'] / 1024:.1f} MiB, "
          f"{updater_peaks['readied'] / 1024:.1f} MiB with the library readied")
    if not identical:
        for n, (a, b) in enumerate(zip(py_out.splitlines(), our_out.splitlines()), 1):
            if a != b:
                print(f"first difference at line {n}:\n  PyYAML: {a!r}\n  ours:   {b!r}")
                break
    return 0 if identical else 1


if __name__ == "__main__":
    sys.exit(main())
