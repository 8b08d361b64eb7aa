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
            e.destroy();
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
