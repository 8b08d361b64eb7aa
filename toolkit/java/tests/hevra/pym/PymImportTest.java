package hevra.pym;

import java.io.BufferedOutputStream;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;

/** Imports through the bridge: the sample's documents round-trip, options, failures; exit 1 on failure. */
public final class PymImportTest {
    private static int failures = 0;

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.err.println("FAILED: " + what);
            ++failures;
        }
    }

    /** Hands out a few bytes per read and never says more are available, as a socket may. */
    private static final class Trickle extends InputStream {
        private final byte[] bytes;
        private int at = 0;

        Trickle(byte[] bytes) {
            this.bytes = bytes;
        }

        @Override
        public int read() {
            return at < bytes.length ? bytes[at++] & 0xFF : -1;
        }

        @Override
        public int read(byte[] b, int off, int len) {
            if (at >= bytes.length) return -1;
            int n = Math.min(Math.min(len, 7), bytes.length - at);
            System.arraycopy(bytes, at, b, off, n);
            at += n;
            return n;
        }

        @Override
        public int available() {
            return 0;
        }
    }

    private static final class Failing extends InputStream {
        @Override
        public int read() throws IOException {
            throw new IOException("the line went down");
        }
    }

    private static String exportDocuments(PymExporter exporter, String path) throws Exception {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        PymDatabase db = new PymDatabase("", path);
        exporter.Pymexport(db, new BufferedOutputStream(bytes), 1, "");
        db.destroyPymBase();
        return bytes.toString(StandardCharsets.UTF_8);
    }

    /** What a second export may change: times, note IDs, sequence numbers, the path, the ACL history. */
    private static String comparable(String xml) {
        return xml.replaceAll("<(modified|revised|lastaccessed|addedtofile|datamodified|designmodified)>.*?</\\1>", "")
                .replaceAll(" (noteid|sequence|dbid|path)='[^']*'", "")
                .replaceAll("(?s)<logentry>.*?</logentry>", "");
    }

    private static PymImportException importFails(PymImporter importer, String xml) throws Exception {
        try {
            importer.Pymimport(new ByteArrayInputStream(xml.getBytes(StandardCharsets.UTF_8)),
                               new PymDatabase("", "copy.hzf"));
        } catch (PymImportException e) {
            return e;
        }
        check(false, "the import fails: " + xml);
        return null;
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            System.err.println("usage: PymImportTest DATABASE");
            System.exit(2);
        }
        PymSession session = new PymSession();
        session.initPym("");
        PymExporter exporter = new PymExporter(session);
        PymExportOptions exportOptions = exporter.getPymExportOptions();
        exportOptions.setPymInterpretRichText(false);
        exporter.setPymExportOptions(exportOptions);
        String first = exportDocuments(exporter, args[0]);
        check(first.contains("<document "), "the sample has documents");

        PymImporter importer = new PymImporter(session);
        check(importer.PymgetSchemaVersion() == 1.01, "the importer reads version 1.01");

        // Options: the defaults, a refused value that changes nothing, and a round trip.
        PymImportOptions options = importer.getPymImportOptions();
        check(options.getPymACLOption() == 1 && options.getPymCreateDbOption() == 2
                      && options.getPymDesignOption() == 2 && options.getPymDocumentsOption() == 0
                      && !options.getPymReplaceDbProperties() && options.getPymUseValidatingParser(),
              "the default options");
        try {
            options.setPymACLOption(PymImportOptions.CREATE);
            check(false, "an ACL option of 0 is refused");
        } catch (PymException e) {
            check(!e.isImportException() && e.getMessage().equals("Invalid function parameter"),
                  "a bad option is a plain failure: " + e.getMessage());
            e.destroy();
        }
        check(options.getPymACLOption() == 1, "a refused ACL option keeps its value");
        options.setPymDocumentsOption(PymImportOptions.UPDATE);
        check(options.getPymDocumentsOption() == 3, "documents may be updated");
        options.setPymDefaults();
        options.setPymCreateDbOption(PymImportOptions.RECREATE_DB);
        options.setPymDocumentsOption(PymImportOptions.REPLACE);
        importer.setPymImportOptions(options);
        check(importer.getPymImportOptions().getPymCreateDbOption() == 0, "options are set on the importer");

        // From a stream that never reports bytes available: all of it is read and imported,
        // and the documents come back as they went out.
        byte[] bytes = first.getBytes(StandardCharsets.UTF_8);
        importer.Pymimport(new Trickle(bytes), new PymDatabase("", "copy.hzf"));
        String second = exportDocuments(exporter, "copy.hzf");
        check(comparable(second).equals(comparable(first)), "the documents round-trip:\n" + second);
        // The listener sees each unit imported; its exception stops the import and reaches the caller.
        PymExportTest.Counts counts = new PymExportTest.Counts();
        importer.setPymProgressListener(counts);
        importer.Pymimport(new ByteArrayInputStream(bytes), new PymDatabase("", "progress.hzf"));
        check(counts.fault().isEmpty(), "the import's listener counts up to the total: " + counts.fault());
        check(counts.calls.size() > 2, "the sample has more than two units: " + counts.calls.size());
        PymExportTest.Counts stopping = new PymExportTest.Counts();
        stopping.throwAt2 = new java.util.concurrent.CancellationException("cancelled");
        importer.setPymProgressListener(stopping);
        try {
            importer.Pymimport(new ByteArrayInputStream(bytes), new PymDatabase("", "progress.hzf"));
            check(false, "a listener's exception stops the import");
        } catch (java.util.concurrent.CancellationException e) {
            check(e == stopping.throwAt2, "the listener's own exception reaches the caller: " + e);
        }
        check(stopping.calls.size() == 2, "no call after the throw: " + stopping.calls.size());
        // An import from the importer's own listener is refused at once; the import it was
        // called from keeps its database and brings in every document.
        Object[] inner = new Object[1];
        importer.setPymProgressListener((done, total) -> {
            if (done != 1) return;
            try {
                importer.Pymimport(new ByteArrayInputStream(bytes), new PymDatabase("", "inner.hzf"));
                inner[0] = "imported";
            } catch (Exception e) {
                inner[0] = e;
            }
        });
        importer.Pymimport(new ByteArrayInputStream(bytes), "reentered.hzf");
        importer.setPymProgressListener(null);
        check(inner[0] instanceof IllegalStateException && ((Exception) inner[0]).getMessage().contains("busy"),
              "an import from the importer's own listener is refused: " + inner[0]);
        check(comparable(exportDocuments(exporter, "reentered.hzf")).equals(comparable(first)),
              "the running import brings in every document");

        // By the database's name: the database made when missing, as by the object.
        importer.Pymimport(new ByteArrayInputStream(bytes), "named.hzf");
        check(comparable(exportDocuments(exporter, "named.hzf")).equals(comparable(first)),
              "a stream imports into the database it names");

        // Failures: the parser's with line and column, the readers' with the toolkit's message.
        PymImportException parse = importFails(importer, "<?xml version='1.0'?>\n<!DOCTYPE database SYSTEM 'orvik.dtd'>\n"
                                                         + "<database xmlns='http://hevra.example/pym' version='1.01'>\n</data>");
        if (parse != null) {
            check(parse.isImportException() && parse.isParserException(), "a parser failure");
            check(parse.getLineNumber() == 4 && parse.getColumnNumber() > 0,
                  "line and column: " + parse.getLineNumber() + ":" + parse.getColumnNumber());
            check(parse.getInputFileName().equals("PymImporter"), "the input's name: " + parse.getInputFileName());
            parse.destroy();
        }
        options.setPymUseValidatingParser(false);
        importer.setPymImportOptions(options);
        PymImportException reader = importFails(importer, "<item xmlns='http://hevra.example/pym' version='1.01'/>");
        if (reader != null) {
            check(reader.getMessage().equals("Unknown element: <item>"), "the reader's message: " + reader.getMessage());
            check(!reader.isParserException() && reader.getLineNumber() == 1,
                  "not the parser's failure, at its element's line: " + reader.getLineNumber());
            reader.destroy();
        }
        try {
            importer.Pymimport(new ByteArrayInputStream(
                    "<document xmlns='http://hevra.example/pym' version='1.01'/>".getBytes(StandardCharsets.UTF_8)));
            check(false, "a document without a database fails");
        } catch (PymImportException e) {
            check(e.getMessage().equals("No database specified"), "no database: " + e.getMessage());
            e.destroy();
        }
        try {
            importer.Pymimport(new Failing(), new PymDatabase("", "copy.hzf"));
            check(false, "a failing stream fails the call");
        } catch (IOException e) {
            check(e.getMessage().equals("the line went down"), "the stream's own failure arrives");
        }

        options.destroyPymBase();
        importer.destroyPymBase();
        exporter.destroyPymBase();
        session.termPym();
        session.destroyPymBase();
        if (failures != 0) {
            System.err.println(failures + " check(s) failed");
            System.exit(1);
        }
        System.out.println("all checks passed");
    }
}
