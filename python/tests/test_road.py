"""The road of one anonymization request, from Python and from the
tesk-privacy command: the same texts must give the same results."""

import json
import subprocess

import pytest

from tesk_privacy.pii_detector import TextAnalyzer, TextAnonymizer

TEXTS = [
    "Budi Santoso tinggal di Bandung, NIK 3171011205900001. Hubungi 081234567890 atau budi@contoh.co.id.",
    "Siti Rahayu bertemu Budi Santoso di Jakarta; gaji Rp 7.500.000 ditransfer ke rekening 1234567890.",
]



def run_cli(cli, args, lines):
    done = subprocess.run(
        [cli, *args, "--jsonl"],
        input="".join(json.dumps({"text": line}) + "\n" for line in lines),
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert done.returncode == 0, done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


def test_analysis_matches_the_command(cli, text_analyzer):
    answers = run_cli(cli, ["analyze", "--no-indonesian-formats"], TEXTS)
    for text, answer in zip(TEXTS, answers):
        expected = [(r["entity_type"], r["start"], r["end"], round(r["score"], 6)) for r in answer["results"]]
        got = [(r.entity_type, r.start, r.end, round(r.score, 6)) for r in text_analyzer.analyze(text)]
        # The command writes results in order of position.
        assert sorted(got, key=lambda r: (r[1], r[2])) == expected
        assert all(text[r["start"]:r["end"]] == r["text"] for r in answer["results"])


def test_anonymize_two_texts_and_back_matches_the_command(cli, tmp_path):
    mapping_file = tmp_path / "mapping.json"
    command_out = [d["text"] for d in run_cli(cli, ["anonymize", "--mapping", str(mapping_file)], TEXTS)]

    analyzer = TextAnalyzer(indonesian_formats=True)
    anonymizer = TextAnonymizer(text_analyzer=analyzer)
    python_out = [anonymizer.anonymize(text) for text in TEXTS]

    assert python_out == command_out
    assert anonymizer.deanonymizer_mapping == json.loads(mapping_file.read_text())
    assert "<PERSON_1>" in python_out[0] and "Budi Santoso" not in "".join(python_out)

    command_back = [d["text"] for d in run_cli(cli, ["deanonymize", "--mapping", str(mapping_file)], command_out)]
    python_back = [anonymizer.deanonymize(text) for text in python_out]
    assert python_back == command_back
    assert python_back[0] == TEXTS[0]


def test_fake_values_match_the_command(cli):
    # The command's fake values are Indonesian for Indonesian text, and all
    # of them, fake KTP numbers included, follow the seed.
    command_out = run_cli(cli, ["anonymize", "--no-indonesian-formats", "--fake", "--seed", "7"], TEXTS[:1])[0]["text"]
    again = run_cli(cli, ["anonymize", "--no-indonesian-formats", "--fake", "--seed", "7"], TEXTS[:1])[0]["text"]
    anonymizer = TextAnonymizer(
        text_analyzer=TextAnalyzer(),
        add_default_faker_operators=True,
        faker_seed=7,
        faker_locale="id_ID",
        reproducible_fake_values=True,
    )
    python_out = anonymizer.anonymize(TEXTS[0])
    assert python_out == command_out == again
    assert "Budi Santoso" not in python_out
    assert anonymizer.deanonymize(python_out) == TEXTS[0]


def test_every_input_line_is_answered_by_its_own_line(cli):
    lines = [{"text": "Budi Santoso"}, None, {"text": "Siti Rahayu"}]
    body = "".join((json.dumps(line) if line else "  ") + "\n" for line in lines)
    for command in (["analyze"], ["anonymize"]):
        done = subprocess.run([cli, *command, "--jsonl"], input=body, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        answers = [json.loads(line) for line in done.stdout.splitlines()]
        assert len(answers) == 3
        assert answers[1] in ({"results": []}, {"text": ""})


def test_max_chars_stops_reading(cli):
    # /dev/zero never ends: the run must stop at the limit, not read on.
    done = subprocess.run([cli, "anonymize", "--max-chars", "1000", "/dev/zero"], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 1 and done.stdout == "" and "/dev/zero" in done.stderr and "--max-chars" in done.stderr


def test_errors_name_their_input_and_write_failures_are_reported(cli, tmp_path):
    folder = subprocess.run([cli, "analyze", str(tmp_path)], capture_output=True, text=True, timeout=60)
    assert folder.returncode == 1 and str(tmp_path) in folder.stderr and "folder" in folder.stderr
    number = subprocess.run([cli, "analyze", "--jsonl"], input='{"text": "a"}\n{"text": "b", "x": 1e999999}\n',
                            capture_output=True, text=True, timeout=60)
    assert number.returncode == 1 and "<stdin>:2" in number.stderr
    for command in (["analyze"], ["anonymize"]):
        with open("/dev/full", "w") as full:
            done = subprocess.run([cli, *command], input="Budi Santoso", stdout=full, stderr=subprocess.PIPE,
                                  text=True, timeout=60)
        assert done.returncode == 1 and "cannot write the output" in done.stderr


def test_remote_timeout_bounds_a_trickling_service(cli):
    import socket
    import threading
    import time

    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    stop = threading.Event()

    def trickle():
        conn, _ = server.accept()
        conn.recv(65536)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
        while not stop.is_set():
            try:
                conn.sendall(b" ")
            except OSError:
                break
            time.sleep(0.2)
        conn.close()

    thread = threading.Thread(target=trickle, daemon=True)
    thread.start()
    url = f"http://user:secret@127.0.0.1:{server.getsockname()[1]}/ner"
    start = time.time()
    done = subprocess.run([cli, "analyze", "--ner-api-url", url, "--remote-timeout", "1"], input="Budi Santoso",
                          capture_output=True, text=True, timeout=60)
    stop.set()
    server.close()
    assert time.time() - start < 15
    assert done.returncode == 1 and "secret" not in done.stderr


def test_jobs_change_nothing_in_the_output(cli, tmp_path):
    lines = [f"{text} (surat {n})" for n in range(40) for text in TEXTS]
    for args in (["analyze"], ["anonymize"], ["anonymize", "--fake"]):
        outputs = []
        for jobs in ("1", "3"):
            mapping = tmp_path / f"mapping-{len(outputs)}-{args[-1]}.json"
            extra = ["--mapping", str(mapping)] if args[0] == "anonymize" else []
            outputs.append((run_cli(cli, [*args, "-j", jobs, *extra], lines),
                            mapping.read_bytes() if extra else b""))
        assert outputs[0] == outputs[1], args


def test_anonymize_streams_and_stops_after_the_documents_before_a_failure(cli, tmp_path):
    import select

    mapping = tmp_path / "mapping.json"
    proc = subprocess.Popen([cli, "anonymize", "--jsonl", "-j", "2", "--mapping", str(mapping)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        # The first answer comes while the input is still open.
        proc.stdin.write(json.dumps({"text": TEXTS[0]}) + "\n")
        proc.stdin.flush()
        ready, _, _ = select.select([proc.stdout], [], [], 30)
        assert ready, "no output while the input stays open"
        first = json.loads(proc.stdout.readline())["text"]
        assert "Budi Santoso" not in first
        # What is written is undone by what is already saved.
        saved = json.loads(mapping.read_text())
        assert "Budi Santoso" in [v for inner in saved.values() for v in inner.values()]
        proc.stdin.write(json.dumps({"text": TEXTS[1]}) + "\n" + "not json\n" + json.dumps({"text": "Andi"}) + "\n")
        proc.stdin.close()
        rest = proc.stdout.read()
        assert proc.wait(timeout=60) == 1
    finally:
        proc.kill()
    assert "<stdin>:3" in proc.stderr.read()
    written = [first] + [json.loads(line)["text"] for line in rest.splitlines()]
    assert len(written) == 2
    back = subprocess.run([cli, "deanonymize", "--jsonl", "--mapping", str(mapping)],
                          input="".join(json.dumps({"text": t}) + "\n" for t in written),
                          capture_output=True, text=True, timeout=60)
    assert [json.loads(line)["text"] for line in back.stdout.splitlines()] == TEXTS


def test_batches_equal_successive_calls(text_analyzer):
    texts = [f"{text} ({n})" for n in range(30) for text in TEXTS]
    assert text_analyzer.analyze_batch(texts, threads=2) == [text_analyzer.analyze(t) for t in texts]
    one, batched = (
        TextAnonymizer(text_analyzer, add_default_faker_operators=True, reproducible_fake_values=True)
        for _ in range(2)
    )
    assert batched.anonymize_batch(texts, threads=2) == [one.anonymize(t) for t in texts]
    assert batched.deanonymizer_mapping == one.deanonymizer_mapping


def test_long_texts_in_windows_find_the_identifiers_the_command_finds(cli):
    text = " ".join(f"{TEXTS[n % 2]} [{n}]" for n in range(600))  # about 60,000 characters
    windowed = TextAnalyzer(indonesian_formats=True, window_chars=20_000)
    assert windowed.window_chars == 20_000
    identifiers = {"ID_KTP", "PHONE_NUMBER", "EMAIL_ADDRESS", "BANK_ACCOUNT"}
    ours = sorted((r.start, r.end, r.entity_type) for r in windowed.analyze(text) if r.entity_type in identifiers)
    command = run_cli(cli, ["analyze"], [text])[0]["results"]
    theirs = sorted((r["start"], r["end"], r["entity_type"]) for r in command if r["entity_type"] in identifiers)
    assert ours == theirs and len(ours) == 1200
    with pytest.raises(ValueError):
        TextAnalyzer(window_chars=-1)


def test_a_folder_is_mirrored_file_by_file(cli, tmp_path):
    source, out, back, mapping = (tmp_path / n for n in ("in", "out", "back", "mapping.json"))
    (source / "a" / "b").mkdir(parents=True)
    (source / "x.txt").write_text(TEXTS[0])
    (source / "a" / "b" / "y.txt").write_text(TEXTS[1])
    (source / "a" / "empty.txt").write_text("")
    done = subprocess.run([cli, "anonymize", "-r", str(source), "-o", str(out), "--mapping", str(mapping), "-j", "2"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert sorted(p.relative_to(out).as_posix() for p in out.rglob("*") if p.is_file()) == [
        "a/b/y.txt", "a/empty.txt", "x.txt"]
    assert "Budi Santoso" not in (out / "x.txt").read_text()
    done = subprocess.run([cli, "deanonymize", "-r", str(out), "-o", str(back), "--mapping", str(mapping)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert (back / "x.txt").read_text() == TEXTS[0] and (back / "a" / "b" / "y.txt").read_text() == TEXTS[1]
    assert (back / "a" / "empty.txt").read_text() == ""
    usage = subprocess.run([cli, "anonymize", "-r", str(source)], capture_output=True, text=True, timeout=60)
    assert usage.returncode == 2 and "-o OUTDIR" in usage.stderr


def test_jsonl_records_keep_their_fields(cli, tmp_path):
    mapping = tmp_path / "mapping.json"
    lines = [json.dumps({"id": 7, "user": "Budi Santoso", "text": TEXTS[0], "tags": ["a"], "note": None}), "",
             json.dumps({"id": 8, "text": TEXTS[1]})]
    done = subprocess.run([cli, "anonymize", "--jsonl", "--fields", "text,user,note", "--mapping", str(mapping)],
                          input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    out = [json.loads(line) for line in done.stdout.splitlines()]
    assert list(out[0]) == ["id", "user", "text", "tags", "note"]
    assert out[0]["id"] == 7 and out[0]["tags"] == ["a"] and out[0]["note"] is None
    assert out[0]["user"] == "<PERSON_1>" and "Budi Santoso" not in out[0]["text"]
    assert out[1] == {"text": ""} and out[2]["id"] == 8
    back = subprocess.run([cli, "deanonymize", "--jsonl", "--fields", "text,user", "--mapping", str(mapping)],
                          input=done.stdout, capture_output=True, text=True, timeout=120)
    restored = [json.loads(line) for line in back.stdout.splitlines()]
    assert restored[0]["user"] == "Budi Santoso" and restored[0]["text"] == TEXTS[0] and restored[2]["text"] == TEXTS[1]
    bad = subprocess.run([cli, "anonymize", "--jsonl", "--fields", "text,user"], input='{"user": 5}\n',
                         capture_output=True, text=True, timeout=60)
    assert bad.returncode == 1 and '"user" must be a string' in bad.stderr
    # A field named twice would be rewritten twice from one text: refused.
    twice = subprocess.run([cli, "anonymize", "--jsonl", "--fields", "text,user,text"], input=lines[0] + "\n",
                           capture_output=True, text=True, timeout=60)
    assert twice.returncode == 2 and 'name "text" twice' in twice.stderr and twice.stdout == ""


def test_analyze_output_in_order_with_sources_and_known_types(cli, tmp_path):
    first, second = tmp_path / "a.txt", tmp_path / "b.txt"
    first.write_text(TEXTS[0])
    second.write_text(TEXTS[1])
    done = subprocess.run([cli, "analyze", str(first), str(second)], capture_output=True, text=True, timeout=120)
    answers = [json.loads(line) for line in done.stdout.splitlines()]
    assert [a["source"] for a in answers] == [str(first), str(second)]
    for answer in answers:
        spans = [(r["start"], r["end"]) for r in answer["results"]]
        assert spans == sorted(spans)
    unknown = subprocess.run([cli, "analyze", "-e", "ID_KTP,NOPE"], input="x", capture_output=True, text=True,
                             timeout=60)
    assert unknown.returncode == 2 and "unknown entity type NOPE" in unknown.stderr


def test_progress_reports_bytes_rate_and_share(cli, tmp_path):
    source = tmp_path / "in.jsonl"
    source.write_text("".join(json.dumps({"text": t}) + "\n" for t in TEXTS * 10))
    done = subprocess.run([cli, "analyze", "--jsonl", "--progress", str(source)], capture_output=True, text=True,
                          timeout=120)
    last = done.stderr.strip().splitlines()[-1]
    assert done.returncode == 0 and last.startswith("tesk-privacy: 20 documents, ")
    assert "MB/s" in last and "100% done" in last and last.endswith(", done")


def test_python_dash_m_runs_the_command():
    import sys

    import tesk_privacy

    version = subprocess.run([sys.executable, "-m", "tesk_privacy", "--version"], capture_output=True, text=True,
                             timeout=60)
    assert version.returncode == 0 and version.stdout.strip() == f"tesk-privacy {tesk_privacy.__version__}"
    done = subprocess.run([sys.executable, "-m", "tesk_privacy", "anonymize"], input="NIK 3171011205900001",
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, "NIK <ID_KTP_1>")
    usage = subprocess.run([sys.executable, "-m", "tesk_privacy", "nonsense"], capture_output=True, text=True,
                           timeout=60)
    assert usage.returncode == 2


def test_operators_allow_and_deny_lists_and_patterns_from_the_command_line(cli, tmp_path):
    mapping = tmp_path / "mapping.json"
    text = "Budi Santoso, NIK 3171011205900001, pesanan KX-99812 di Bandung, hp 081234567890, kopi Arabika."
    args = ["anonymize", "--mapping", str(mapping), "--operator", "PERSON:mask,masking_char=#,chars_to_mask=4",
            "--operator", "PHONE_NUMBER:redact", "--operator", "ID_KTP:keep", "--pattern", r"ORDER_ID:KX-\d{5}:0.9",
            "--allow", "Bandung", "--deny", "PRODUCT:Arabika"]
    for _ in range(2):  # the second run loads what the first saved
        done = subprocess.run([cli, *args], input=text, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        assert done.stdout == "#### Santoso, NIK 3171011205900001, pesanan <ORDER_ID_1> di Bandung, hp , kopi <PRODUCT_1>."
    back = subprocess.run([cli, "deanonymize", "--mapping", str(mapping)], input=done.stdout, capture_output=True,
                          text=True, timeout=60)
    assert back.stdout == text.replace("081234567890", "")  # a redacted span has nothing to restore
    for bad in (["--operator", "PERSON:nope"], ["--operator", "PERSON"], ["--pattern", "X:["], ["--deny", "X"]):
        usage = subprocess.run([cli, "anonymize", *bad], input="x", capture_output=True, text=True, timeout=60)
        assert usage.returncode == 2, bad
