/**
 * The toolkit from Java: export a groupware database as a Pym document and import one back.
 *
 * <p>A program starts a {@link hevra.pym.PymSession}, names a {@link hevra.pym.PymDatabase},
 * and runs a {@link hevra.pym.PymExporter} or a {@link hevra.pym.PymImporter} with their
 * options. Every object of this package stands for a toolkit object of the native library
 * {@code libpvojava.so} (on {@code java.library.path}, else the one installed with the jar);
 * it is not freed by the garbage collector: call {@link hevra.pym.PymBase#destroyPymBase} when
 * it is no longer needed.
 * A toolkit failure is thrown as a {@link hevra.pym.PymException}; a handle that names no
 * live toolkit object of the right kind is refused with an {@link IllegalStateException}.
 * Objects are not safe for use from several threads at once.
 */
package hevra.pym;
