package hevra.pym;

import java.io.BufferedOutputStream;
import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;

/** Exports the sample database through the bridge and checks what arrives; exit 1 on failure. */
public final class PymExportTest {
    private static int failures = 0;

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.err.println("FAILED: " + what);
            ++failures;
        }
    }

    private static byte[] export(PymExporter exporter, PymDatabase db, String name) throws Exception {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        BufferedOutputStream out = new BufferedOutputStream(bytes);
        if (name == null) exporter.Pymexport(db, out);
        else exporter.Pymexport(db, out, name);
        return bytes.toByteArray();
    }

    private static boolean refused(Runnable call) {
        try {
            call.run();
            return false;
        } catch (IllegalStateException expected) {
            return true;
        }
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            System.err.println("usage: PymExportTest DATABASE");
            System.exit(2);
        }
        String path = args[0];
        PymSession session = new PymSession();
        session.initPym("");
        check(session.isPymInitialized(), "the session starts");
        check(PymBase.getPymLibraryVersion() > 0, "the library has a version");

        PymExporter exporter = new PymExporter(session);
        PymDatabase db = new PymDatabase("", path);
        byte[] whole = export(exporter, db, null);
        String xml = new String(whole, StandardCharsets.UTF_8);
        check(xml.startsWith("<?xml version='1.0' encoding='utf-8'?>"), "an XML declaration first: " + head(xml));
        check(xml.contains("<!DOCTYPE database SYSTEM 'orvik.dtd'>"), "the document type");
        check(xml.contains("title='Acme Orders'"), "the database's title");
        check(xml.contains("<document "), "the documents");
        check(xml.trim().endsWith("</database>"), "the document ends with its root");
        check(whole.length > 0 && whole[whole.length - 1] != 0, "no terminating zero bytes");
        check(xml.contains("Größe"), "non-ASCII text arrives as UTF-8");

        ByteArrayOutputStream designBytes = new ByteArrayOutputStream();
        exporter.Pymexport(db, new BufferedOutputStream(designBytes), 0x7FFE, "");
        String design = designBytes.toString(StandardCharsets.UTF_8);
        check(design.contains("<view name='Orders by Customer'") && !design.contains("<document "),
              "the design's notes: " + head(design));

        String view = new String(export(exporter, db, "all"), StandardCharsets.UTF_8);
        check(view.contains("<view ") && view.contains("alias='all'") && !view.contains("<database"),
              "a view by name is its own document");

        checkProgress(exporter, db, whole.length);

        PymExportOptions options = exporter.getPymExportOptions();
        check(options.getPymInterpretRichText(), "the exporter's options come back");
        options.setPymInterpretRichText(false);
        exporter.setPymExportOptions(options);
        check(!exporter.getPymExportOptions().getPymInterpretRichText(), "options are set on the exporter");

        // A failing export: the toolkit's failure as an export exception.
        PymDatabase missing = new PymDatabase("", "no-such-file.hzf");
        try {
            export(exporter, missing, null);
            check(false, "exporting a missing database fails");
        } catch (PymExportException e) {
            check(e.getMessage() != null && !e.getMessage().isEmpty(), "the failure has the toolkit's message");
            check(e.isExportException() && !e.isImportException(), "the failure is an export failure");
            check(e.getTamselErrorCode() != 0, "the failure has its status: " + e.getMessage());
            PymDatabase where = e.getDatabase();
            check(where != null && where.getPymFileName().endsWith("no-such-file.hzf"),
                  "the failure names its database: " + (where == null ? "none" : where.getPymFileName()));
            e.destroy();
            check(e.getDatabase() == null && e.getMessage() != null, "destroyed, only the message is left");
            check(e.getNoteID() == 0, "a destroyed exception reads as empty");
        }

        // Stale, forged and mistyped handles are refused; an empty one reads as nothing.
        PymDatabase gone = new PymDatabase("", path);
        int stale = gone.cpp_object;
        gone.destroyPymBase();
        check(gone.cpp_object == 0, "destroying clears the handle");
        gone.destroyPymBase();  // finds 0: nothing happens
        check(gone.getPymTitle().isEmpty(), "no toolkit object: an empty title");
        PymDatabase reused = new PymDatabase("", path);  // takes the freed slot
        gone.cpp_object = stale;
        check(refused(gone::getPymTitle), "a stale handle is refused");
        gone.cpp_object = 0x12345678;
        check(refused(gone::getPymTitle), "a forged handle is refused");
        gone.cpp_object = session.cpp_object;
        check(refused(gone::isPymdbOpen), "another kind's handle is refused");
        gone.cpp_object = 0;
        check(refused(() -> {
            try {
                exporter.Pymexport(fake(stale), new BufferedOutputStream(new ByteArrayOutputStream()));
            } catch (PymException e) {
                throw new RuntimeException(e);
            }
        }), "a stale database handle passed to an export is refused");
        check(!reused.getPymFileName().isEmpty(), "the slot's new owner still works");

        checkRefusals(session, exporter, db, path);
        checkNothingRunsOut(session, exporter, db);

        reused.destroyPymBase();
        db.destroyPymBase();
        exporter.destroyPymBase();
        session.termPym();
        session.destroyPymBase();
        if (failures != 0) {
            System.err.println(failures + " check(s) failed");
            System.exit(1);
        }
        System.out.println("all checks passed");
    }

    /** Counts seen by a listener, and whether they rose by one each call from 1. */
    static final class Counts implements PymProgressListener {
        final java.util.List<long[]> calls = new java.util.ArrayList<>();
        RuntimeException throwAt2;

        @Override
        public void progress(long done, long total) {
            calls.add(new long[] {done, total});
            if (throwAt2 != null && done == 2) throw throwAt2;
        }

        /** Empty when the calls were 1..total with one total; else what was wrong. */
        String fault() {
            if (calls.isEmpty()) return "no calls";
            long total = calls.get(0)[1];
            for (int i = 0; i < calls.size(); ++i) {
                if (calls.get(i)[0] != i + 1 || calls.get(i)[1] != total)
                    return "call " + i + " was " + calls.get(i)[0] + " of " + calls.get(i)[1];
            }
            return calls.size() == total ? "" : "ended at " + calls.size() + " of " + total;
        }
    }

    /** The listener sees each note written, and a throw from it stops the export and reaches the caller. */
    private static void checkProgress(PymExporter exporter, PymDatabase db, int wholeLength) throws Exception {
        check(exporter.getPymProgressListener() == null, "no listener by default");
        Counts counts = new Counts();
        exporter.setPymProgressListener(counts);
        byte[] again = export(exporter, db, null);
        check(again.length == wholeLength, "a listener does not change the document");
        check(counts.fault().isEmpty(), "the listener counts each note up to the total: " + counts.fault());
        check(counts.calls.size() > 2, "the sample has more than two notes: " + counts.calls.size());

        Counts stopping = new Counts();
        stopping.throwAt2 = new IllegalStateException("stop here");
        exporter.setPymProgressListener(stopping);
        try {
            export(exporter, db, null);
            check(false, "a listener's exception stops the export");
        } catch (IllegalStateException e) {
            check(e == stopping.throwAt2, "the listener's own exception reaches the caller: " + e);
        }
        check(stopping.calls.size() == 2, "no call after the throw: " + stopping.calls.size());

        exporter.setPymProgressListener(null);
        check(export(exporter, db, null).length == wholeLength, "the exporter works after a stopped run");
        check(stopping.calls.size() == 2, "a removed listener is not called");

        // A listener exporting again with the same exporter is refused at once, and the
        // export it was called from still writes the whole document.
        Object[] inner = new Object[1];
        exporter.setPymProgressListener((done, total) -> {
            if (done != 1) return;
            try {
                inner[0] = export(exporter, db, null);
            } catch (Exception e) {
                inner[0] = e;
            }
        });
        byte[] outer = export(exporter, db, null);
        exporter.setPymProgressListener(null);
        check(inner[0] instanceof IllegalStateException && ((Exception) inner[0]).getMessage().contains("busy"),
              "an export from the exporter's own listener is refused: " + inner[0]);
        check(outer.length == wholeLength, "the running export ends whole: " + outer.length + " of " + wholeLength);
    }

    /** What a call threw, or null. */
    private static Class<?> thrownBy(Callable call) {
        try {
            call.run();
            return null;
        } catch (Exception | Error e) {
            return e.getClass();
        }
    }

    interface Callable {
        void run() throws Exception;
    }

    /**
     * A call that cannot do its work throws, and writes nothing: null arguments, a database made
     * without a path, destroyed objects.
     */
    private static void checkRefusals(PymSession session, PymExporter exporter, PymDatabase db, String path) {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        BufferedOutputStream out = new BufferedOutputStream(bytes);
        PymDatabase destroyed = new PymDatabase("", path);
        destroyed.destroyPymBase();
        PymExporter gone = new PymExporter(session);
        gone.destroyPymBase();
        Object[][] cases = {
            {"a null database", NullPointerException.class, (Callable) () -> exporter.Pymexport(null, out)},
            {"a null stream", NullPointerException.class, (Callable) () -> exporter.Pymexport(db, null)},
            {"a null stream, one note", NullPointerException.class, (Callable) () -> exporter.Pymexport(db, null, 1)},
            {"a null design name", NullPointerException.class, (Callable) () -> exporter.Pymexport(db, out, null)},
            {"a null name with a class", NullPointerException.class,
             (Callable) () -> exporter.Pymexport(db, out, 0x7FFE, null)},
            {"a database made with a null path", NullPointerException.class, (Callable) () -> new PymDatabase("", null)},
            {"a database made with a null server", NullPointerException.class,
             (Callable) () -> new PymDatabase(null, path)},
            {"a destroyed database", IllegalStateException.class, (Callable) () -> exporter.Pymexport(destroyed, out)},
            {"a destroyed exporter", IllegalStateException.class, (Callable) () -> gone.Pymexport(db, out)},
            {"opening a destroyed database", IllegalStateException.class, (Callable) destroyed::OpenPymdb},
            {"an exporter on a null session", NullPointerException.class, (Callable) () -> new PymExporter(null)},
            {"null options", NullPointerException.class, (Callable) () -> exporter.setPymExportOptions(null)},
        };
        for (Object[] c : cases) {
            Class<?> thrown = thrownBy((Callable) c[2]);
            check(thrown == c[1], c[0] + " throws " + ((Class<?>) c[1]).getSimpleName() + ", not " + thrown);
        }
        check(bytes.size() == 0, "nothing was written: " + bytes.size() + " bytes");
    }

    /**
     * Failures and objects never destroyed use up nothing: 200,000 failed exports (the count a
     * handle per exception would not survive), then objects left to the collector, then a good
     * export. PYM_HANDLE_ROUNDS raises the rounds.
     */
    private static void checkNothingRunsOut(PymSession session, PymExporter exporter, PymDatabase db)
            throws Exception {
        String rounds = System.getenv("PYM_HANDLE_ROUNDS");
        int failures = rounds == null ? 200_000 : Integer.parseInt(rounds);
        PymDatabase missing = new PymDatabase("", "no-such-file.hzf");
        int refused = 0;
        for (int i = 0; i < failures; ++i) {
            try {
                exporter.Pymexport(missing, new BufferedOutputStream(new ByteArrayOutputStream()));
            } catch (PymExportException e) {
                ++refused;  // not destroyed
            }
        }
        check(refused == failures, "every export of a missing database failed: " + refused);
        int before = PymBase.livePymHandles();
        for (int i = 0; i < 70_000; ++i) new PymExportOptions();  // past a 16-bit table
        check(PymBase.livePymHandles() <= before + 70_000, "the table holds what lives");
        // The collector finds them; the next call frees what its cleaner handed over.
        for (int i = 0; i < 2000 && PymBase.livePymHandles() > before + 1000; ++i) {
            System.gc();
            Thread.sleep(1);
        }
        check(PymBase.livePymHandles() <= before + 1000,
              "objects nobody destroyed are freed: " + (PymBase.livePymHandles() - before) + " left");
        byte[] good = export(exporter, db, null);
        check(new String(good, StandardCharsets.UTF_8).trim().endsWith("</database>"), "a good export after them");
        missing.destroyPymBase();
    }

    private static PymDatabase fake(int handle) {
        PymDatabase db = new PymDatabase(0);
        db.cpp_object = handle;
        return db;
    }

    private static String head(String s) {
        return s.substring(0, Math.min(80, s.length()));
    }
}
