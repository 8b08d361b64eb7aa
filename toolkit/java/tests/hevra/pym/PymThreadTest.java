package hevra.pym;

import java.io.BufferedOutputStream;
import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;

/**
 * Objects shared between threads and destroyed while in use, and a program that ends with its
 * objects open. "threads" checks and exits 1 on a failure; "exit" and "return" end the program
 * with a database, an exporter and options open, by System.exit(0) or by main returning, and
 * must end with 0 and print nothing.
 */
public final class PymThreadTest {
    private static int failures = 0;

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.err.println("FAILED: " + what);
            ++failures;
        }
    }

    // Opening a note to export it marks it accessed: exports differ in that time alone.
    private static String export(PymExporter exporter, PymDatabase db) throws PymException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        exporter.Pymexport(db, new BufferedOutputStream(bytes));
        return bytes.toString(StandardCharsets.UTF_8).replaceAll("<lastaccessed>.*?</lastaccessed>", "");
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 2) {
            System.err.println("usage: PymThreadTest DATABASE threads|exit|return");
            System.exit(2);
        }
        String path = args[0];
        PymSession session = new PymSession();
        session.initPym("");
        switch (args[1]) {
            case "threads":
                for (int round = 0; round < 3; ++round) {
                    sharedByThreads(session, path);
                    destroyedDuringACall(session, path);
                }
                break;
            case "exit":
            case "return":
                PymDatabase db = new PymDatabase("", path);
                db.OpenPymdb();
                PymExporter exporter = new PymExporter(session);
                PymExportOptions options = exporter.getPymExportOptions();
                exporter.setPymExportOptions(options);
                export(exporter, db);
                new PymDatabase("", path);  // never used, left to the cleaner
                if (args[1].equals("exit")) System.exit(0);
                return;
            default:
                System.err.println("PymThreadTest: unknown mode " + args[1]);
                System.exit(2);
        }
        if (failures != 0) {
            System.err.println(failures + " check(s) failed");
            System.exit(1);
        }
        System.out.println("all checks passed");
    }

    /** Runs body on n threads at once; the first failure, or null. */
    private static Throwable onThreads(int n, Body body) throws InterruptedException {
        CountDownLatch start = new CountDownLatch(1);
        AtomicReference<Throwable> failed = new AtomicReference<>();
        List<Thread> threads = new ArrayList<>();
        for (int i = 0; i < n; ++i) {
            final int index = i;
            Thread t = new Thread(() -> {
                try {
                    start.await();
                    body.run(index);
                } catch (Throwable e) {
                    failed.compareAndSet(null, e);
                }
            });
            t.start();
            threads.add(t);
        }
        start.countDown();
        for (Thread t : threads) t.join();
        return failed.get();
    }

    interface Body {
        void run(int index) throws Exception;
    }

    /**
     * One exporter and one database used by eight threads at once, and eight exporters over one
     * database: every export is whole and the same as one made alone.
     */
    private static void sharedByThreads(PymSession session, String path) throws Exception {
        PymExporter shared = new PymExporter(session);
        PymDatabase db = new PymDatabase("", path);
        String alone = export(shared, db);
        check(alone.length() > 1000 && alone.endsWith("</database>\n"), "the sample exports");
        String[] got = new String[8 * 4];
        Throwable failed = onThreads(8, i -> {
            for (int k = 0; k < 4; ++k) got[i * 4 + k] = export(shared, db);
        });
        check(failed == null, "one exporter shared by threads: " + failed);
        for (String b : got) check(alone.equals(b), "each shared export is the whole one");

        PymExporter[] own = new PymExporter[8];
        for (int i = 0; i < own.length; ++i) own[i] = new PymExporter(session);
        Arrays.fill(got, null);
        failed = onThreads(8, i -> {
            for (int k = 0; k < 4; ++k) got[i * 4 + k] = export(own[i], db);
        });
        check(failed == null, "one database shared by the threads' own exporters: " + failed);
        for (String b : got) check(alone.equals(b), "each export of the shared database is whole");
        check(db.isPymdbOpen() == false, "the exporters close the database they opened");
        for (PymExporter e : own) e.destroyPymBase();
        shared.destroyPymBase();
        db.destroyPymBase();
    }

    /**
     * An exporter, and the database it exports, destroyed while an export runs on another
     * thread: the export ends whole, and the objects are gone for every later call.
     */
    private static void destroyedDuringACall(PymSession session, String path) throws Exception {
        for (String what : new String[] {"exporter", "database"}) {
            PymExporter exporter = new PymExporter(session);
            PymDatabase db = new PymDatabase("", path);
            String alone = export(exporter, db);
            CountDownLatch running = new CountDownLatch(1), destroyed = new CountDownLatch(1);
            exporter.setPymProgressListener((done, total) -> {
                if (done != 1) return;
                running.countDown();
                try {
                    if (!destroyed.await(60, TimeUnit.SECONDS)) throw new IllegalStateException("no destroy");
                } catch (InterruptedException e) {
                    throw new IllegalStateException(e);
                }
            });
            AtomicReference<String> got = new AtomicReference<>();
            AtomicReference<Throwable> failed = new AtomicReference<>();
            Thread t = new Thread(() -> {
                try {
                    got.set(export(exporter, db));
                } catch (Throwable e) {
                    failed.set(e);
                }
            });
            t.start();
            check(running.await(60, TimeUnit.SECONDS), "the export runs");
            if (what.equals("exporter")) exporter.destroyPymBase();
            else db.destroyPymBase();
            destroyed.countDown();
            t.join();
            check(failed.get() == null, "the " + what + " destroyed during the call: " + failed.get());
            check(alone.equals(got.get()), "the export under the destroyed " + what + " is whole");
            boolean refused = false;
            try {
                export(exporter, db);
            } catch (IllegalStateException expected) {
                refused = true;
            }
            check(refused, "a destroyed " + what + " is refused afterwards");
            exporter.destroyPymBase();
            db.destroyPymBase();
        }
    }
}
