/*
 * stubsint.h --
 *
 *	The internal and internal platform function tables: the interpreter's
 *	own procedures that extensions built against this version may call.
 *	Their functions take internal records, so these layouts are for C++
 *	code built with the interpreter's headers; a C extension reaches them
 *	only as the opaque pointers of the hooks record.
 */

#ifndef ZOL_STUBSINT_H
#define ZOL_STUBSINT_H

#include "commands/datescan.h"
#include "commands/filecmd.h"
#include "commands/interpcmd.h"
#include "commands/loadcmd.h"
#include "commands/packagecmd.h"
#include "compile/bytecode.h"
#include "compile/compile.h"
#include "compile/expr.h"
#include "compile/literal.h"
#include "core/dynstring.h"
#include "core/endindex.h"
#include "core/eval.h"
#include "core/interp.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/namespace.h"
#include "core/number.h"
#include "core/obj.h"
#include "core/parse.h"
#include "core/proc.h"
#include "core/startup.h"
#include "core/stubs.h"
#include "core/var.h"
#include "io/env.h"
#include "io/events.h"
#include "io/fcopy.h"
#include "io/fs.h"
#include "io/init.h"
#include "io/openmode.h"
#include "io/transform.h"
#include "platform/hostname.h"
#include "platform/platform.h"
#include "regex/regglue.h"

/* Two numbered lists of functions are each expanded into the members of a struct, so the order of
   a list is the binary layout of its table. An entry hands its macro the slot number, the function
   and the member name; EMPTY hands over the number alone. Built extensions carry member offsets,
   so a slot must not be moved or given another signature: a dropped function becomes EMPTY and a
   new one goes after the last slot. Both tables are declared as constant objects, and the weak
   declarations at the end let the main list name procedures that a program may lack. */
#define ZOL_INT_STUB_SLOTS(SLOT, TYPED, EMPTY, UNBUILT) \
    EMPTY(0) \
    SLOT(1, ZolRemoveAccessHook, zolRemoveAccessHook) \
    SLOT(2, ZolAddAccessHook, zolAddAccessHook) \
    SLOT(3, ZolAllocObjBlock, zolAllocObjBlock) \
    EMPTY(4) \
    SLOT(5, ZolCleanupChildren, zolCleanupChildren) \
    SLOT(6, ZolReleaseCommand, zolReleaseCommand) \
    SLOT(7, ZolCopyAndUnescape, zolCopyAndUnescape) \
    SLOT(8, ZolStartCopy, zolStartCopy) \
    SLOT(9, ZolCreatePipeline, zolCreatePipeline) \
    SLOT(10, ZolCreateProc, zolCreateProc) \
    SLOT(11, ZolDeleteLocalSlots, zolDeleteLocalSlots) \
    SLOT(12, ZolDeleteVarTable, zolDeleteVarTable) \
    SLOT(13, ZolGlobPath, zolGlobPath) \
    SLOT(14, Zol_MemoryDebugEntry4, zolMemoryDebugEntry4) \
    EMPTY(15) \
    SLOT(16, ZolSetFloatErrorResult, zolSetFloatErrorResult) \
    EMPTY(17) \
    EMPTY(18) \
    EMPTY(19) \
    EMPTY(20) \
    EMPTY(21) \
    SLOT(22, ZolNextListElement, zolNextListElement) \
    SLOT(23, ZolFindProc, zolFindProc) \
    SLOT(24, ZolIntToDecimal, zolIntToDecimal) \
    SLOT(25, ZolFreeInterpPackages, zolFreeInterpPackages) \
    EMPTY(26) \
    SLOT(27, ZolScanDate, zolScanDate) \
    SLOT(28, ZolGetDefaultStdChannel, zolGetDefaultStdChannel) \
    SLOT(29, ZolGetLocalArrayElem, zolGetLocalArrayElem) \
    EMPTY(30) \
    SLOT(31, ZolFileExtension, zolFileExtension) \
    SLOT(32, ZolFindLevelFrame, zolFindLevelFrame) \
    SLOT(33, ZolGetProcStringEntry, zolGetProcStringEntry) \
    SLOT(34, ZolGetEndRelativeIndex, zolGetEndRelativeIndex) \
    SLOT(35, ZolGetLocalScalar, zolGetLocalScalar) \
    SLOT(36, ZolGetLongFromString, zolGetLongFromString) \
    SLOT(37, ZolListLoadedPackages, zolListLoadedPackages) \
    SLOT(38, ZolLookupQualifiedName, zolLookupQualifiedName) \
    SLOT(39, ZolGetObjInterpProc, zolGetObjInterpProc) \
    SLOT(40, ZolParseOpenMode, zolParseOpenMode) \
    SLOT(41, ZolGetOriginCommand, zolGetOriginCommand) \
    SLOT(42, ZolpUserHomeDirectory, zolpUserHomeDirectory) \
    SLOT(43, ZolGlobalInvokeStrings, zolGlobalInvokeStrings) \
    SLOT(44, ZolpPackageNameFromFile, zolpPackageNameFromFile) \
    SLOT(45, ZolHideUnsafeCommands, zolHideUnsafeCommands) \
    SLOT(46, ZolInExit, zolInExit) \
    SLOT(47, ZolIncrLocalArrayElem, zolIncrLocalArrayElem) \
    SLOT(48, ZolIncrLocalScalar, zolIncrLocalScalar) \
    SLOT(49, ZolIncrVarByObjNames, zolIncrVarByObjNames) \
    SLOT(50, ZolSetUpCompiledLocals, zolSetUpCompiledLocals) \
    SLOT(51, ZolSetUpInterpInfo, zolSetUpInterpInfo) \
    SLOT(52, ZolInvokeStrings, zolInvokeStrings) \
    SLOT(53, ZolCallObjProc, zolCallObjProc) \
    SLOT(54, ZolCallStringProc, zolCallStringProc) \
    SLOT(55, ZolProcFromCommand, zolProcFromCommand) \
    EMPTY(56) \
    EMPTY(57) \
    SLOT(58, ZolLocateVar, zolLocateVar) \
    EMPTY(59) \
    SLOT(60, ZolElementNeedsSpace, zolElementNeedsSpace) \
    SLOT(61, ZolNewProcBodyObj, zolNewProcBodyObj) \
    SLOT(62, ZolObjCommandComplete, zolObjCommandComplete) \
    SLOT(63, ZolObjInterpProc, zolObjInterpProc) \
    SLOT(64, ZolInvokeWords, zolInvokeWords) \
    SLOT(65, ZolGlobalInvokeWords, zolGlobalInvokeWords) \
    SLOT(66, ZolRemoveOpenHook, zolRemoveOpenHook) \
    SLOT(67, ZolAddOpenHook, zolAddOpenHook) \
    EMPTY(68) \
    SLOT(69, ZolpAllocMemory, zolpAllocMemory) \
    EMPTY(70) \
    EMPTY(71) \
    EMPTY(72) \
    EMPTY(73) \
    SLOT(74, ZolpFreeMemory, zolpFreeMemory) \
    SLOT(75, ZolpClockClicks, zolpClockClicks) \
    SLOT(76, ZolpClockSeconds, zolpClockSeconds) \
    SLOT(77, ZolGetTime, zolGetTime) \
    SLOT(78, ZolpTimeZoneMinutes, zolpTimeZoneMinutes) \
    EMPTY(79) \
    EMPTY(80) \
    SLOT(81, ZolpReallocMemory, zolpReallocMemory) \
    EMPTY(82) \
    EMPTY(83) \
    EMPTY(84) \
    EMPTY(85) \
    EMPTY(86) \
    EMPTY(87) \
    SLOT(88, ZolPrecisionVarTrace, zolPrecisionVarTrace) \
    SLOT(89, ZolCheckAliasLoop, zolCheckAliasLoop) \
    EMPTY(90) \
    SLOT(91, ZolFreeProc, zolFreeProc) \
    SLOT(92, ZolCompileProcBody, zolCompileProcBody) \
    SLOT(93, ZolProcCommandDeleted, zolProcCommandDeleted) \
    SLOT(94, ZolProcStringEntry, zolProcStringEntry) \
    EMPTY(95) \
    SLOT(96, ZolRenameCommand, zolRenameCommand) \
    SLOT(97, ZolBumpShadowedEpochs, zolBumpShadowedEpochs) \
    SLOT(98, ZolServiceIdle, zolServiceIdle) \
    SLOT(99, ZolSetLocalArrayElem, zolSetLocalArrayElem) \
    SLOT(100, ZolSetLocalScalar, zolSetLocalScalar) \
    SLOT(101, ZolSetPreInitScript, zolSetPreInitScript) \
    SLOT(102, ZolLoadEnvArray, zolLoadEnvArray) \
    SLOT(103, ZolGetPortFromString, zolGetPortFromString) \
    SLOT(104, ZolSetMinSocketBuffers, zolSetMinSocketBuffers) \
    EMPTY(105) \
    SLOT(106, ZolRemoveStatHook, zolRemoveStatHook) \
    SLOT(107, ZolAddStatHook, zolAddStatHook) \
    SLOT(108, ZolClearNamespace, zolClearNamespace) \
    SLOT(109, ZolApplyReturnCode, zolApplyReturnCode) \
    EMPTY(110) \
    SLOT(111, ZolAddResolverScheme, zolAddResolverScheme) \
    SLOT(112, ZolAppendExportList, zolAppendExportList) \
    SLOT(113, ZolCreateNamespace, zolCreateNamespace) \
    SLOT(114, ZolDeleteNamespace, zolDeleteNamespace) \
    SLOT(115, ZolNamespaceExport, zolNamespaceExport) \
    SLOT(116, ZolFindCommand, zolFindCommand) \
    SLOT(117, ZolFindNamespace, zolFindNamespace) \
    SLOT(118, ZolGetResolverScheme, zolGetResolverScheme) \
    SLOT(119, ZolGetNamespaceResolvers, zolGetNamespaceResolvers) \
    SLOT(120, ZolFindNamespaceVar, zolFindNamespaceVar) \
    SLOT(121, ZolNamespaceForget, zolNamespaceForget) \
    SLOT(122, ZolGetCommandFromObj, zolGetCommandFromObj) \
    SLOT(123, ZolGetCommandFullName, zolGetCommandFullName) \
    SLOT(124, ZolGetCurrentNamespace, zolGetCurrentNamespace) \
    SLOT(125, ZolGetGlobalNamespace, zolGetGlobalNamespace) \
    SLOT(126, ZolAppendQualifiedVarName, zolAppendQualifiedVarName) \
    SLOT(127, ZolNamespaceImport, zolNamespaceImport) \
    SLOT(128, ZolPopCallFrame, zolPopCallFrame) \
    SLOT(129, ZolPushCallFrame, zolPushCallFrame) \
    SLOT(130, ZolRemoveResolverScheme, zolRemoveResolverScheme) \
    SLOT(131, ZolSetNamespaceResolvers, zolSetNamespaceResolvers) \
    SLOT(132, ZolpSocketsAvailable, zolpSocketsAvailable) \
    SLOT(133, ZolpBrokenDownTime, zolpBrokenDownTime) \
    SLOT(134, ZolpFormatTime, zolpFormatTime) \
    SLOT(135, ZolHasStackSpace, zolHasStackSpace) \
    EMPTY(136) \
    EMPTY(137) \
    SLOT(138, ZolLookupEnv, zolLookupEnv) \
    EMPTY(139) \
    SLOT(140, ZolSeemsInteger, zolSeemsInteger) \
    SLOT(141, ZolpGetCwd, zolpGetCwd) \
    SLOT(142, ZolCompileValue, zolCompileValue) \
    SLOT(143, ZolAppendLiteralSlot, zolAppendLiteralSlot) \
    SLOT(144, ZolMakeLiteralPrivate, zolMakeLiteralPrivate) \
    SLOT(145, ZolFindAuxItemType, zolFindAuxItemType) \
    SLOT(146, ZolCreateWeakRef, zolCreateWeakRef) \
    SLOT(147, ZolClearWeakRef, zolClearWeakRef) \
    SLOT(148, ZolRetainWeakRef, zolRetainWeakRef) \
    SLOT(149, ZolReleaseWeakRef, zolReleaseWeakRef) \
    SLOT(150, ZolDescribeRegexp, zolDescribeRegexp) \
    SLOT(151, ZolGetRegexpMatchOffsets, zolGetRegexpMatchOffsets) \
    SLOT(152, ZolStoreLibraryPath, zolStoreLibraryPath) \
    SLOT(153, ZolFetchLibraryPath, zolFetchLibraryPath) \
    EMPTY(154) \
    EMPTY(155) \
    SLOT(156, ZolSetRegexpErrorResult, zolSetRegexpErrorResult) \
    SLOT(157, ZolFindDefinedVar, zolFindDefinedVar) \
    SLOT(158, ZolSetStartupScriptName, zolSetStartupScriptName) \
    SLOT(159, ZolGetStartupScriptName, zolGetStartupScriptName) \
    EMPTY(160) \
    SLOT(161, ZolStackTransform, zolStackTransform) \
    SLOT(162, RunEventScript, runEventScript) \
    SLOT(163, ZolGetInstructionTable, zolGetInstructionTable) \
    SLOT(164, ZolGrowCodeBuffer, zolGrowCodeBuffer) \
    SLOT(165, ZolpChooseSystemEncoding, zolpChooseSystemEncoding) \
    SLOT(166, Zol_ListObjSetElement, zol_ListObjSetElement) \
    SLOT(167, ZolSetStartupScriptPath, zolSetStartupScriptPath) \
    SLOT(168, ZolGetStartupScriptPath, zolGetStartupScriptPath)

/* Numbering starts again at 0, so a slot number means something only together with its table: slot
   1 is ZolpCloseFile here and ZolRemoveAccessHook in the main list. The parameters match those of
   the main list, so one set of four macros can expand both. To append slot 10, give the present
   last entry a backslash and leave the new last entry without one. A line comment inside the list
   would swallow the entries after it, because lines are joined before comments are removed. */
#define ZOL_INT_PLAT_STUB_SLOTS(SLOT, TYPED, EMPTY, UNBUILT) \
    SLOT(0, ZolDetachCommandPids, zolDetachCommandPids) \
    SLOT(1, ZolpCloseFile, zolpCloseFile) \
    SLOT(2, ZolpMakeCommandChannel, zolpMakeCommandChannel) \
    SLOT(3, ZolpCreatePipe, zolpCreatePipe) \
    SLOT(4, ZolpCreateProcess, zolpCreateProcess) \
    EMPTY(5) \
    SLOT(6, ZolpGetChannelFile, zolpGetChannelFile) \
    SLOT(7, ZolpOpenFile, zolpOpenFile) \
    SLOT(8, ZolWaitForFile, zolWaitForFile) \
    SLOT(9, ZolpCreateTempFile, zolpCreateTempFile)

/* A caller reaches a function through a member at a fixed offset, not by looking up its name, so
   the caller and the program that defines the table must agree on this layout. Code built against
   a longer list than the running table has would read past its end; there is no slot count field
   to stop it. */
struct ZolIntStubs {
    /* At offset 0 in both tables, so it can be read and compared before anything that depends on
       the slot layout. */
    unsigned int magic;
    /* Counts toward the position of every slot. With a 4-byte int and 8-byte pointers, magic fills
       bytes 0 to 3, padding 4 to 7, this pointer 8 to 15, and slot 0 starts at 16. */
    const ZolStubHooks *hooks;
    /* The list puts nothing between its entries, so the member macros must end their own
       declarations. With one 8-byte pointer per slot, slot n starts at 16 + 8n: slot 27 at 232 and
       slot 168 at 1360. This holds only while an EMPTY entry takes the room of a pointer; if slot
       4 took none, slot 5 and all later ones would move down by 8 bytes. */
    ZOL_INT_STUB_SLOTS(ZOL_STUB_MEMBER, ZOL_STUB_TYPED_MEMBER,
                       ZOL_STUB_EMPTY_MEMBER, ZOL_STUB_UNBUILT_MEMBER)
};

/* A type of its own rather than a tail on the main table, so either list can grow at its end
   without shifting the other's slots. */
struct ZolIntPlatStubs {
    unsigned int magic;
    const ZolStubHooks *hooks;
    /* With the same sizes as above, slot 9 starts at 16 + 72 = 88, the unused slot 5 included. */
    ZOL_INT_PLAT_STUB_SLOTS(ZOL_STUB_MEMBER, ZOL_STUB_TYPED_MEMBER,
                            ZOL_STUB_EMPTY_MEMBER, ZOL_STUB_UNBUILT_MEMBER)
};

/* C++ allows a typedef that repeats a struct's own name, so this does not clash with the tag, and
   the plain name also works under C rules. */
typedef struct ZolIntStubs ZolIntStubs;
typedef struct ZolIntPlatStubs ZolIntPlatStubs;

/* The table is const, so a slot cannot be filled in later: it keeps the address its function had
   when the program was linked and loaded. Callers must test slots 158, 159, 167 and 168 for NULL
   before calling through them. */
ZOL_EXTERN const ZolIntStubs zolIntStubs;
/* None of the nine functions in this list is declared weak here, so unlike the main table it gives
   no reason to expect a NULL in a filled slot. */
ZOL_EXTERN const ZolIntPlatStubs zolIntPlatStubs;

/*
 * The shell's own procedures live in the shell program, not in the
 * library that tests and embedders link: their slots refer to them weakly
 * and hold NULL in a program without the shell.
 */
ZOL_API void Zol_SetMainLoop(Zol_MainLoopProc *proc) __attribute__((weak));
/* A weak reference left undefined resolves to address 0 instead of failing the link, so a direct
   call also needs a test of the function's address first. On ELF systems such a reference does not
   pull a member out of a static library either. This is slot 167; Zol_SetMainLoop above has no
   slot in either list. */
ZOL_INTERNAL void ZolSetStartupScriptPath(Zol_Obj *path) __attribute__((weak));
ZOL_INTERNAL Zol_Obj *ZolGetStartupScriptPath(void) __attribute__((weak));
/* The attribute also applies to a definition that follows this declaration in the same source
   file, making that definition weak. A second, strong definition would then replace it without a
   duplicate symbol error. */
ZOL_INTERNAL void ZolSetStartupScriptName(const char *name)
    __attribute__((weak));
/* Testing the function's own address tells whether the shell is present; that is separate from
   testing the pointer a call returns. */
ZOL_INTERNAL const char *ZolGetStartupScriptName(void) __attribute__((weak));

#endif /* ZOL_STUBSINT_H */
