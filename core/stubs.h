/*
 * stubs.h --
 *
 *	The public function table that extensions reach the interpreter
 *	through instead of linking against it, and the record that links it
 *	to the platform, internal and internal platform tables.  The record
 *	layouts are plain C: a C extension includes this header, finds the
 *	table through its interpreter or as the client data of the package
 *	"Zol", and calls through the slots.
 *
 *	Every table starts with the magic word and a hooks word (the hooks
 *	record in the main table, NULL in the others), followed by its slots
 *	in a fixed order that extensions are built against.  An empty slot
 *	holds NULL.  The slot lists below are the one place that names and
 *	numbers the slots; each slot is typed with its function's own
 *	signature.
 */

#ifndef ZOL_STUBS_H
#define ZOL_STUBS_H

#include "core/utf.h"
#include "core/zol.h"
#include "io/pipeline.h"
#include "platform/filechan.h"
#include "platform/tcpchan.h"
#include "shell/shell.h"

/* The first word of every table. */
#define ZOL_STUB_MAGIC 0xFCA3BACFu

/* The type of an empty slot, and of a slot whose function is not part of
 * this build yet (it holds NULL too). */
typedef void(ZolStubSlotProc)(void);

/*
 * The slot lists.  Each row is one of
 *	SLOT(number, function, member)		the slot points at the function
 *	TYPED(number, function, member, type)	the same, typed explicitly
 *						because the function's own
 *						declaration is internal
 *	EMPTY(number)				an empty slot
 *	UNBUILT(number, member)			a slot whose function is not
 *						built yet; NULL for now
 * Numbers run from 0 without gaps.
 */

#define ZOL_STUB_SLOTS(SLOT, TYPED, EMPTY, UNBUILT) \
    SLOT(0, Zol_ProvidePackageData, zol_ProvidePackageData) \
    SLOT(1, Zol_RequirePackageData, zol_RequirePackageData) \
    SLOT(2, Zol_FatalError, zol_FatalError) \
    SLOT(3, Zol_AllocMemory, zol_AllocMemory) \
    SLOT(4, Zol_FreeMemory, zol_FreeMemory) \
    SLOT(5, Zol_ReallocMemory, zol_ReallocMemory) \
    SLOT(6, Zol_DebugAllocMemory, zol_DebugAllocMemory) \
    SLOT(7, Zol_DebugFreeMemory, zol_DebugFreeMemory) \
    SLOT(8, Zol_DebugReallocMemory, zol_DebugReallocMemory) \
    SLOT(9, Zol_CreateFileHandler, zol_CreateFileHandler) \
    SLOT(10, Zol_DeleteFileHandler, zol_DeleteFileHandler) \
    SLOT(11, Zol_SetTimer, zol_SetTimer) \
    SLOT(12, Zol_Sleep, zol_Sleep) \
    SLOT(13, Zol_WaitForEvent, zol_WaitForEvent) \
    SLOT(14, Zol_AppendObjTypeNames, zol_AppendObjTypeNames) \
    SLOT(15, Zol_AppendStringsToObj, zol_AppendStringsToObj) \
    SLOT(16, Zol_AppendToObj, zol_AppendToObj) \
    SLOT(17, Zol_ConcatValues, zol_ConcatValues) \
    SLOT(18, Zol_ConvertObjToType, zol_ConvertObjToType) \
    SLOT(19, Zol_DecrObjRefCount, zol_DecrObjRefCount) \
    SLOT(20, Zol_IncrObjRefCount, zol_IncrObjRefCount) \
    SLOT(21, Zol_IsObjShared, zol_IsObjShared) \
    SLOT(22, Zol_DebugNewBooleanObj, zol_DebugNewBooleanObj) \
    SLOT(23, Zol_DebugNewByteArrayObj, zol_DebugNewByteArrayObj) \
    SLOT(24, Zol_DebugNewDoubleObj, zol_DebugNewDoubleObj) \
    SLOT(25, Zol_DebugNewListObj, zol_DebugNewListObj) \
    SLOT(26, Zol_DebugNewLongObj, zol_DebugNewLongObj) \
    SLOT(27, Zol_DebugNewObj, zol_DebugNewObj) \
    SLOT(28, Zol_DebugNewStringObj, zol_DebugNewStringObj) \
    SLOT(29, Zol_CopyObj, zol_CopyObj) \
    SLOT(30, Zol_DisposeObj, zol_DisposeObj) \
    SLOT(31, Zol_GetBooleanFromString, zol_GetBooleanFromString) \
    SLOT(32, Zol_GetBooleanFromObj, zol_GetBooleanFromObj) \
    SLOT(33, Zol_GetByteArrayFromObj, zol_GetByteArrayFromObj) \
    SLOT(34, Zol_GetDoubleFromString, zol_GetDoubleFromString) \
    SLOT(35, Zol_GetDoubleFromObj, zol_GetDoubleFromObj) \
    SLOT(36, Zol_GetIndexFromObj, zol_GetIndexFromObj) \
    SLOT(37, Zol_GetIntFromString, zol_GetIntFromString) \
    SLOT(38, Zol_GetIntFromObj, zol_GetIntFromObj) \
    SLOT(39, Zol_GetLongFromObj, zol_GetLongFromObj) \
    SLOT(40, Zol_FindObjType, zol_FindObjType) \
    SLOT(41, Zol_GetStringFromObj, zol_GetStringFromObj) \
    SLOT(42, Zol_DropObjString, zol_DropObjString) \
    SLOT(43, Zol_ListObjAppendList, zol_ListObjAppendList) \
    SLOT(44, Zol_ListObjAppendElement, zol_ListObjAppendElement) \
    SLOT(45, Zol_ListObjGetElements, zol_ListObjGetElements) \
    SLOT(46, Zol_ListObjIndex, zol_ListObjIndex) \
    SLOT(47, Zol_ListObjLength, zol_ListObjLength) \
    SLOT(48, Zol_ListObjReplace, zol_ListObjReplace) \
    SLOT(49, Zol_NewBooleanObj, zol_NewBooleanObj) \
    SLOT(50, Zol_NewByteArrayObj, zol_NewByteArrayObj) \
    SLOT(51, Zol_NewDoubleObj, zol_NewDoubleObj) \
    SLOT(52, Zol_NewIntObj, zol_NewIntObj) \
    SLOT(53, Zol_NewListObj, zol_NewListObj) \
    SLOT(54, Zol_NewLongObj, zol_NewLongObj) \
    SLOT(55, Zol_NewObj, zol_NewObj) \
    SLOT(56, Zol_NewStringObj, zol_NewStringObj) \
    SLOT(57, Zol_SetBooleanObj, zol_SetBooleanObj) \
    SLOT(58, Zol_SetByteArrayLength, zol_SetByteArrayLength) \
    SLOT(59, Zol_SetByteArrayObj, zol_SetByteArrayObj) \
    SLOT(60, Zol_SetDoubleObj, zol_SetDoubleObj) \
    SLOT(61, Zol_SetIntObj, zol_SetIntObj) \
    SLOT(62, Zol_SetListObj, zol_SetListObj) \
    SLOT(63, Zol_SetLongObj, zol_SetLongObj) \
    SLOT(64, Zol_SetObjLength, zol_SetObjLength) \
    SLOT(65, Zol_SetStringObj, zol_SetStringObj) \
    SLOT(66, Zol_AddErrorInfo, zol_AddErrorInfo) \
    SLOT(67, Zol_AddErrorInfoBytes, zol_AddErrorInfoBytes) \
    SLOT(68, Zol_AllowExceptions, zol_AllowExceptions) \
    SLOT(69, Zol_AppendElement, zol_AppendElement) \
    SLOT(70, Zol_AppendResult, zol_AppendResult) \
    SLOT(71, Zol_CreateAsyncHandler, zol_CreateAsyncHandler) \
    SLOT(72, Zol_DeleteAsyncHandler, zol_DeleteAsyncHandler) \
    SLOT(73, Zol_InvokeAsyncHandlers, zol_InvokeAsyncHandlers) \
    SLOT(74, Zol_MarkAsyncHandler, zol_MarkAsyncHandler) \
    SLOT(75, Zol_AsyncHandlersReady, zol_AsyncHandlersReady) \
    SLOT(76, Zol_BackgroundError, zol_BackgroundError) \
    SLOT(77, Zol_DecodeBackslash, zol_DecodeBackslash) \
    SLOT(78, ReportBadChannelOption, reportBadChannelOption) \
    SLOT(79, Zol_CallWhenDeleted, zol_CallWhenDeleted) \
    SLOT(80, Zol_CancelIdleCall, zol_CancelIdleCall) \
    SLOT(81, Zol_Close, zol_Close) \
    SLOT(82, Zol_CommandComplete, zol_CommandComplete) \
    SLOT(83, Zol_ConcatStrings, zol_ConcatStrings) \
    SLOT(84, Zol_QuoteElement, zol_QuoteElement) \
    SLOT(85, Zol_QuoteElementBytes, zol_QuoteElementBytes) \
    SLOT(86, Zol_CreateAlias, zol_CreateAlias) \
    SLOT(87, Zol_CreateAliasObj, zol_CreateAliasObj) \
    SLOT(88, Zol_CreateChannel, zol_CreateChannel) \
    SLOT(89, Zol_AddChannelWatcher, zol_AddChannelWatcher) \
    SLOT(90, Zol_AddCloseHook, zol_AddCloseHook) \
    SLOT(91, Zol_CreateCommand, zol_CreateCommand) \
    SLOT(92, Zol_CreateEventSource, zol_CreateEventSource) \
    SLOT(93, Zol_RegisterExitHandler, zol_RegisterExitHandler) \
    SLOT(94, Zol_CreateInterp, zol_CreateInterp) \
    SLOT(95, Zol_CreateMathFunc, zol_CreateMathFunc) \
    SLOT(96, Zol_CreateObjCommand, zol_CreateObjCommand) \
    SLOT(97, Zol_CreateSlave, zol_CreateSlave) \
    SLOT(98, Zol_CreateTimerHandler, zol_CreateTimerHandler) \
    SLOT(99, Zol_CreateTrace, zol_CreateTrace) \
    SLOT(100, Zol_DeleteAssocData, zol_DeleteAssocData) \
    SLOT(101, Zol_RemoveChannelWatcher, zol_RemoveChannelWatcher) \
    SLOT(102, Zol_RemoveCloseHook, zol_RemoveCloseHook) \
    SLOT(103, Zol_DeleteCommand, zol_DeleteCommand) \
    SLOT(104, Zol_DeleteCommandFromToken, zol_DeleteCommandFromToken) \
    SLOT(105, Zol_DeleteEvents, zol_DeleteEvents) \
    SLOT(106, Zol_DeleteEventSource, zol_DeleteEventSource) \
    SLOT(107, Zol_DeleteExitHandler, zol_DeleteExitHandler) \
    SLOT(108, Zol_DeleteHashEntry, zol_DeleteHashEntry) \
    SLOT(109, Zol_DeleteHashTable, zol_DeleteHashTable) \
    SLOT(110, Zol_DeleteInterp, zol_DeleteInterp) \
    SLOT(111, ZolDetachPids, zolDetachPids) \
    SLOT(112, Zol_DeleteTimerHandler, zol_DeleteTimerHandler) \
    SLOT(113, Zol_DeleteTrace, zol_DeleteTrace) \
    SLOT(114, Zol_CancelCallWhenDeleted, zol_CancelCallWhenDeleted) \
    SLOT(115, Zol_DoOneEvent, zol_DoOneEvent) \
    SLOT(116, Zol_DoWhenIdle, zol_DoWhenIdle) \
    SLOT(117, Zol_DynStringAppend, zol_DynStringAppend) \
    SLOT(118, Zol_DynStringAppendElement, zol_DynStringAppendElement) \
    SLOT(119, Zol_DynStringCloseSublist, zol_DynStringCloseSublist) \
    SLOT(120, Zol_DynStringFree, zol_DynStringFree) \
    SLOT(121, Zol_DynStringFromResult, zol_DynStringFromResult) \
    SLOT(122, Zol_DynStringInit, zol_DynStringInit) \
    SLOT(123, Zol_DynStringToResult, zol_DynStringToResult) \
    SLOT(124, Zol_DynStringSetLength, zol_DynStringSetLength) \
    SLOT(125, Zol_DynStringOpenSublist, zol_DynStringOpenSublist) \
    SLOT(126, Zol_ChannelAtEof, zol_ChannelAtEof) \
    SLOT(127, Zol_ErrnoSymbol, zol_ErrnoSymbol) \
    SLOT(128, Zol_ErrnoText, zol_ErrnoText) \
    SLOT(129, Zol_Eval, zol_Eval) \
    SLOT(130, Zol_SourceFileNamed, zol_SourceFileNamed) \
    SLOT(131, Zol_EvalObjCurrentLevel, zol_EvalObjCurrentLevel) \
    SLOT(132, Zol_EventuallyFree, zol_EventuallyFree) \
    SLOT(133, Zol_FinalizeAndExit, zol_FinalizeAndExit) \
    SLOT(134, Zol_ExposeCommand, zol_ExposeCommand) \
    SLOT(135, Zol_ExprBoolean, zol_ExprBoolean) \
    SLOT(136, Zol_ExprBooleanObj, zol_ExprBooleanObj) \
    SLOT(137, Zol_ExprDouble, zol_ExprDouble) \
    SLOT(138, Zol_ExprDoubleObj, zol_ExprDoubleObj) \
    SLOT(139, Zol_ExprLong, zol_ExprLong) \
    SLOT(140, Zol_ExprLongObj, zol_ExprLongObj) \
    SLOT(141, Zol_ExprObj, zol_ExprObj) \
    SLOT(142, Zol_ExprString, zol_ExprString) \
    SLOT(143, Zol_Finalize, zol_Finalize) \
    SLOT(144, Zol_RecordExecutableName, zol_RecordExecutableName) \
    SLOT(145, Zol_FirstHashEntry, zol_FirstHashEntry) \
    SLOT(146, Zol_FlushOutput, zol_FlushOutput) \
    SLOT(147, Zol_FreeResult, zol_FreeResult) \
    SLOT(148, Zol_GetAlias, zol_GetAlias) \
    SLOT(149, Zol_GetAliasObj, zol_GetAliasObj) \
    SLOT(150, Zol_GetAssocData, zol_GetAssocData) \
    SLOT(151, Zol_FindChannel, zol_FindChannel) \
    SLOT(152, Zol_ChannelBufferSize, zol_ChannelBufferSize) \
    SLOT(153, Zol_ChannelHandle, zol_ChannelHandle) \
    SLOT(154, Zol_ChannelDriverData, zol_ChannelDriverData) \
    SLOT(155, Zol_ChannelModes, zol_ChannelModes) \
    SLOT(156, Zol_ChannelName, zol_ChannelName) \
    SLOT(157, Zol_ReadChannelOption, zol_ReadChannelOption) \
    SLOT(158, Zol_ChannelDriver, zol_ChannelDriver) \
    SLOT(159, Zol_GetCommandInfo, zol_GetCommandInfo) \
    SLOT(160, Zol_GetCommandName, zol_GetCommandName) \
    SLOT(161, Zol_ErrnoValue, zol_ErrnoValue) \
    SLOT(162, Zol_LocalHostName, zol_LocalHostName) \
    SLOT(163, Zol_GetInterpPath, zol_GetInterpPath) \
    SLOT(164, Zol_GetMaster, zol_GetMaster) \
    SLOT(165, Zol_GetExecutableName, zol_GetExecutableName) \
    SLOT(166, Zol_GetObjResult, zol_GetObjResult) \
    SLOT(167, Zol_GetOpenFile, zol_GetOpenFile) \
    SLOT(168, Zol_PathTypeNamed, zol_PathTypeNamed) \
    SLOT(169, Zol_ReadLineToDynString, zol_ReadLineToDynString) \
    SLOT(170, Zol_ReadLineIntoObj, zol_ReadLineIntoObj) \
    SLOT(171, Zol_GetServiceMode, zol_GetServiceMode) \
    SLOT(172, Zol_GetSlave, zol_GetSlave) \
    SLOT(173, Zol_FetchStdChannel, zol_FetchStdChannel) \
    SLOT(174, Zol_GetStringResult, zol_GetStringResult) \
    SLOT(175, Zol_GetVarString, zol_GetVarString) \
    SLOT(176, Zol_GetVarElemString, zol_GetVarElemString) \
    SLOT(177, Zol_GlobalEval, zol_GlobalEval) \
    SLOT(178, Zol_GlobalEvalObj, zol_GlobalEvalObj) \
    SLOT(179, Zol_HideCommand, zol_HideCommand) \
    SLOT(180, Zol_Init, zol_Init) \
    SLOT(181, Zol_InitHashTable, zol_InitHashTable) \
    SLOT(182, Zol_ChannelBlocked, zol_ChannelBlocked) \
    SLOT(183, Zol_PendingInputBytes, zol_PendingInputBytes) \
    SLOT(184, Zol_InterpDeleted, zol_InterpDeleted) \
    SLOT(185, Zol_InterpIsSafe, zol_InterpIsSafe) \
    SLOT(186, Zol_JoinPathStrings, zol_JoinPathStrings) \
    SLOT(187, Zol_CreateLinkedVar, zol_CreateLinkedVar) \
    EMPTY(188) \
    SLOT(189, ZolpMakeFileChannel, zolpMakeFileChannel) \
    SLOT(190, Zol_MakeInterpSafe, zol_MakeInterpSafe) \
    SLOT(191, ZolpMakeTcpClientChannel, zolpMakeTcpClientChannel) \
    SLOT(192, Zol_JoinAsList, zol_JoinAsList) \
    SLOT(193, Zol_NextHashEntry, zol_NextHashEntry) \
    SLOT(194, Zol_SignalChannelReady, zol_SignalChannelReady) \
    SLOT(195, Zol_GetVarByObjNames, zol_GetVarByObjNames) \
    SLOT(196, Zol_SetVarByObjNames, zol_SetVarByObjNames) \
    SLOT(197, ZolOpenCommandChannel, zolOpenCommandChannel) \
    SLOT(198, Zol_OpenFileNamed, zol_OpenFileNamed) \
    SLOT(199, ZolOpenTcpClient, zolOpenTcpClient) \
    SLOT(200, ZolOpenTcpServer, zolOpenTcpServer) \
    SLOT(201, Zol_Retain, zol_Retain) \
    SLOT(202, Zol_FormatDouble, zol_FormatDouble) \
    SLOT(203, Zol_PutEnv, zol_PutEnv) \
    SLOT(204, Zol_SetPosixErrorCode, zol_SetPosixErrorCode) \
    SLOT(205, Zol_QueueEvent, zol_QueueEvent) \
    SLOT(206, Zol_ReadBytes, zol_ReadBytes) \
    SLOT(207, ZolReapDetachedProcs, zolReapDetachedProcs) \
    SLOT(208, Zol_RecordAndEval, zol_RecordAndEval) \
    SLOT(209, Zol_RecordAndEvalObj, zol_RecordAndEvalObj) \
    SLOT(210, Zol_RegisterChannel, zol_RegisterChannel) \
    SLOT(211, Zol_RegisterObjType, zol_RegisterObjType) \
    SLOT(212, Zol_RegexpFromString, zol_RegexpFromString) \
    SLOT(213, Zol_RegexpMatchString, zol_RegexpMatchString) \
    SLOT(214, Zol_StringMatchesRegexp, zol_StringMatchesRegexp) \
    SLOT(215, Zol_GetRegexpMatchRange, zol_GetRegexpMatchRange) \
    SLOT(216, Zol_Release, zol_Release) \
    SLOT(217, Zol_ResetResult, zol_ResetResult) \
    SLOT(218, Zol_AnalyzeElement, zol_AnalyzeElement) \
    SLOT(219, Zol_AnalyzeElementBytes, zol_AnalyzeElementBytes) \
    SLOT(220, Zol_SeekChannel32, zol_SeekChannel32) \
    SLOT(221, Zol_ServiceAll, zol_ServiceAll) \
    SLOT(222, Zol_ServiceEvent, zol_ServiceEvent) \
    SLOT(223, Zol_SetAssocData, zol_SetAssocData) \
    SLOT(224, Zol_ChangeBufferSize, zol_ChangeBufferSize) \
    SLOT(225, Zol_ConfigureChannel, zol_ConfigureChannel) \
    SLOT(226, Zol_SetCommandInfo, zol_SetCommandInfo) \
    SLOT(227, Zol_StoreErrno, zol_StoreErrno) \
    SLOT(228, Zol_SetErrorCode, zol_SetErrorCode) \
    SLOT(229, Zol_SetMaxBlockTime, zol_SetMaxBlockTime) \
    SLOT(230, Zol_SetFatalErrorHandler, zol_SetFatalErrorHandler) \
    SLOT(231, Zol_SetNestingLimit, zol_SetNestingLimit) \
    SLOT(232, Zol_SetResult, zol_SetResult) \
    SLOT(233, Zol_SetServiceMode, zol_SetServiceMode) \
    SLOT(234, Zol_SetObjErrorCode, zol_SetObjErrorCode) \
    SLOT(235, Zol_SetObjResult, zol_SetObjResult) \
    SLOT(236, Zol_InstallStdChannel, zol_InstallStdChannel) \
    SLOT(237, Zol_SetVarString, zol_SetVarString) \
    SLOT(238, Zol_SetVarElemString, zol_SetVarElemString) \
    SLOT(239, Zol_SignalSymbol, zol_SignalSymbol) \
    SLOT(240, Zol_SignalText, zol_SignalText) \
    SLOT(241, Zol_SourceRcFile, zol_SourceRcFile) \
    SLOT(242, Zol_SplitList, zol_SplitList) \
    SLOT(243, Zol_SplitPathToArgv, zol_SplitPathToArgv) \
    SLOT(244, Zol_RegisterStaticPackage, zol_RegisterStaticPackage) \
    SLOT(245, Zol_GlobMatch, zol_GlobMatch) \
    SLOT(246, Zol_TellChannel32, zol_TellChannel32) \
    SLOT(247, Zol_CreateVarTraceByName, zol_CreateVarTraceByName) \
    SLOT(248, Zol_CreateVarTrace, zol_CreateVarTrace) \
    SLOT(249, Zol_NativeFileName, zol_NativeFileName) \
    SLOT(250, Zol_PushBackInput, zol_PushBackInput) \
    SLOT(251, Zol_DeleteLinkedVar, zol_DeleteLinkedVar) \
    SLOT(252, Zol_ForgetChannel, zol_ForgetChannel) \
    SLOT(253, Zol_UnsetVarByName, zol_UnsetVarByName) \
    SLOT(254, Zol_UnsetVarElem, zol_UnsetVarElem) \
    SLOT(255, Zol_DeleteVarTraceByName, zol_DeleteVarTraceByName) \
    SLOT(256, Zol_DeleteVarTrace, zol_DeleteVarTrace) \
    SLOT(257, Zol_RefreshLinkedVar, zol_RefreshLinkedVar) \
    SLOT(258, Zol_UpvarByName, zol_UpvarByName) \
    SLOT(259, Zol_UpvarElem, zol_UpvarElem) \
    SLOT(260, Zol_EvalStrings, zol_EvalStrings) \
    SLOT(261, Zol_GetVarTraceDataByName, zol_GetVarTraceDataByName) \
    SLOT(262, Zol_GetVarTraceData, zol_GetVarTraceData) \
    SLOT(263, Zol_Write, zol_Write) \
    SLOT(264, Zol_WrongArgsError, zol_WrongArgsError) \
    SLOT(265, Zol_MemoryDebugEntry1, zol_MemoryDebugEntry1) \
    SLOT(266, Zol_MemoryDebugEntry2, zol_MemoryDebugEntry2) \
    SLOT(267, Zol_AppendResultArgList, zol_AppendResultArgList) \
    SLOT(268, Zol_AppendStringsToObjArgs, zol_AppendStringsToObjArgs) \
    SLOT(269, Zol_HashTableStats, zol_HashTableStats) \
    SLOT(270, Zol_ParseVar, zol_ParseVar) \
    SLOT(271, Zol_CheckPackagePresent, zol_CheckPackagePresent) \
    SLOT(272, Zol_CheckPackagePresentData, zol_CheckPackagePresentData) \
    SLOT(273, Zol_ProvidePackage, zol_ProvidePackage) \
    SLOT(274, Zol_RequirePackage, zol_RequirePackage) \
    SLOT(275, Zol_SetErrorCodeArgList, zol_SetErrorCodeArgList) \
    SLOT(276, Zol_EvalStringsArgList, zol_EvalStringsArgList) \
    SLOT(277, ZolpWaitForPid, zolpWaitForPid) \
    SLOT(278, Zol_FatalErrorArgs, zol_FatalErrorArgs) \
    SLOT(279, Zol_GetVersion, zol_GetVersion) \
    SLOT(280, Zol_MemoryDebugEntry3, zol_MemoryDebugEntry3) \
    SLOT(281, Zol_PushChannelLayer, zol_PushChannelLayer) \
    SLOT(282, Zol_PopChannelLayer, zol_PopChannelLayer) \
    SLOT(283, Zol_ChannelBelow, zol_ChannelBelow) \
    SLOT(284, Zol_SetMainLoop, zol_SetMainLoop) \
    EMPTY(285) \
    SLOT(286, Zol_AppendObjToObj, zol_AppendObjToObj) \
    SLOT(287, Zol_RegisterEncoding, zol_RegisterEncoding) \
    SLOT(288, Zol_RegisterThreadExitHandler, zol_RegisterThreadExitHandler) \
    SLOT(289, Zol_DeleteThreadExitHandler, zol_DeleteThreadExitHandler) \
    SLOT(290, Zol_DiscardResult, zol_DiscardResult) \
    SLOT(291, Zol_EvalScript, zol_EvalScript) \
    SLOT(292, Zol_EvalWords, zol_EvalWords) \
    SLOT(293, Zol_EvalObjWithFlags, zol_EvalObjWithFlags) \
    SLOT(294, Zol_FinalizeThread, zol_FinalizeThread) \
    SLOT(295, Zol_ConvertFromEncodingBuf, zol_ConvertFromEncodingBuf) \
    SLOT(296, Zol_ConvertFromEncoding, zol_ConvertFromEncoding) \
    SLOT(297, Zol_ShutdownThread, zol_ShutdownThread) \
    SLOT(298, Zol_FinalizeNotifier, zol_FinalizeNotifier) \
    SLOT(299, Zol_ReleaseEncoding, zol_ReleaseEncoding) \
    SLOT(300, Zol_CurrentThreadId, zol_CurrentThreadId) \
    SLOT(301, Zol_AcquireEncoding, zol_AcquireEncoding) \
    SLOT(302, Zol_NameOfEncoding, zol_NameOfEncoding) \
    SLOT(303, Zol_ListEncodingNames, zol_ListEncodingNames) \
    SLOT(304, Zol_GetIndexFromObjRecords, zol_GetIndexFromObjRecords) \
    SLOT(305, Zol_GetThreadBlock, zol_GetThreadBlock) \
    SLOT(306, Zol_GetVarValue, zol_GetVarValue) \
    SLOT(307, Zol_InitNotifier, zol_InitNotifier) \
    SLOT(308, Zol_ThreadSyncEntry1, zol_ThreadSyncEntry1) \
    SLOT(309, Zol_ThreadSyncEntry2, zol_ThreadSyncEntry2) \
    SLOT(310, Zol_ThreadSyncEntry3, zol_ThreadSyncEntry3) \
    SLOT(311, Zol_ThreadSyncEntry4, zol_ThreadSyncEntry4) \
    SLOT(312, Zol_CountUtfChars, zol_CountUtfChars) \
    SLOT(313, Zol_ReadIntoObj, zol_ReadIntoObj) \
    SLOT(314, Zol_RestoreResult, zol_RestoreResult) \
    SLOT(315, Zol_SaveResult, zol_SaveResult) \
    SLOT(316, Zol_SelectSystemEncoding, zol_SelectSystemEncoding) \
    SLOT(317, Zol_SetVarValue, zol_SetVarValue) \
    SLOT(318, Zol_ThreadAlert, zol_ThreadAlert) \
    SLOT(319, Zol_ThreadQueueEvent, zol_ThreadQueueEvent) \
    SLOT(320, Zol_UtfCharAt, zol_UtfCharAt) \
    SLOT(321, Zol_CharDowncase, zol_CharDowncase) \
    SLOT(322, Zol_CharTitlecase, zol_CharTitlecase) \
    SLOT(323, Zol_CharUpcase, zol_CharUpcase) \
    SLOT(324, Zol_EncodeUtf8Char, zol_EncodeUtf8Char) \
    SLOT(325, Zol_UtfSkipChars, zol_UtfSkipChars) \
    SLOT(326, Zol_UtfCharComplete, zol_UtfCharComplete) \
    SLOT(327, Zol_DecodeBackslashUtf, zol_DecodeBackslashUtf) \
    SLOT(328, Zol_UtfSeekChar, zol_UtfSeekChar) \
    SLOT(329, Zol_UtfSeekLastChar, zol_UtfSeekLastChar) \
    SLOT(330, Zol_UtfAdvance, zol_UtfAdvance) \
    SLOT(331, Zol_UtfRetreat, zol_UtfRetreat) \
    SLOT(332, Zol_ConvertToEncodingBuf, zol_ConvertToEncodingBuf) \
    SLOT(333, Zol_ConvertToEncoding, zol_ConvertToEncoding) \
    SLOT(334, Zol_UtfDowncase, zol_UtfDowncase) \
    SLOT(335, Zol_UtfTitlecase, zol_UtfTitlecase) \
    SLOT(336, Zol_DecodeUtf8Char, zol_DecodeUtf8Char) \
    SLOT(337, Zol_UtfUpcase, zol_UtfUpcase) \
    SLOT(338, Zol_WriteUtf, zol_WriteUtf) \
    SLOT(339, Zol_WriteFromObj, zol_WriteFromObj) \
    SLOT(340, Zol_GetObjString, zol_GetObjString) \
    SLOT(341, Zol_GetEncodingDir, zol_GetEncodingDir) \
    SLOT(342, Zol_SetEncodingDir, zol_SetEncodingDir) \
    SLOT(343, Zol_AlertNotifier, zol_AlertNotifier) \
    SLOT(344, Zol_ServiceModeHook, zol_ServiceModeHook) \
    SLOT(345, Zol_CharIsAlnum, zol_CharIsAlnum) \
    SLOT(346, Zol_CharIsAlpha, zol_CharIsAlpha) \
    SLOT(347, Zol_CharIsDigit, zol_CharIsDigit) \
    SLOT(348, Zol_CharIsLower, zol_CharIsLower) \
    SLOT(349, Zol_CharIsSpace, zol_CharIsSpace) \
    SLOT(350, Zol_CharIsUpper, zol_CharIsUpper) \
    SLOT(351, Zol_CharIsWordchar, zol_CharIsWordchar) \
    SLOT(352, Zol_UnicodeLength, zol_UnicodeLength) \
    SLOT(353, Zol_UnicodeCompareChars, zol_UnicodeCompareChars) \
    SLOT(354, Zol_UnicodeToUtfDyn, zol_UnicodeToUtfDyn) \
    SLOT(355, Zol_UtfToUnicodeDyn, zol_UtfToUnicodeDyn) \
    SLOT(356, Zol_GetRegexpFromObj, zol_GetRegexpFromObj) \
    SLOT(357, Zol_EvalTokens, zol_EvalTokens) \
    SLOT(358, Zol_FreeParse, zol_FreeParse) \
    SLOT(359, Zol_LogCommandError, zol_LogCommandError) \
    SLOT(360, Zol_ParseBraces, zol_ParseBraces) \
    SLOT(361, Zol_ParseCommand, zol_ParseCommand) \
    SLOT(362, Zol_ParseExpression, zol_ParseExpression) \
    SLOT(363, Zol_ParseQuotedString, zol_ParseQuotedString) \
    SLOT(364, Zol_ParseVarName, zol_ParseVarName) \
    SLOT(365, Zol_CurrentDirectoryString, zol_CurrentDirectoryString) \
    SLOT(366, Zol_ChangeDirectoryNamed, zol_ChangeDirectoryNamed) \
    SLOT(367, Zol_AccessNamed, zol_AccessNamed) \
    SLOT(368, Zol_StatNamed, zol_StatNamed) \
    SLOT(369, Zol_UtfCompareChars, zol_UtfCompareChars) \
    SLOT(370, Zol_UtfCompareCharsNocase, zol_UtfCompareCharsNocase) \
    SLOT(371, Zol_GlobMatchCase, zol_GlobMatchCase) \
    SLOT(372, Zol_CharIsControl, zol_CharIsControl) \
    SLOT(373, Zol_CharIsGraph, zol_CharIsGraph) \
    SLOT(374, Zol_CharIsPrint, zol_CharIsPrint) \
    SLOT(375, Zol_CharIsPunct, zol_CharIsPunct) \
    SLOT(376, Zol_RegexpMatchObj, zol_RegexpMatchObj) \
    SLOT(377, Zol_GetRegexpMatchInfo, zol_GetRegexpMatchInfo) \
    SLOT(378, Zol_NewUnicodeObj, zol_NewUnicodeObj) \
    SLOT(379, Zol_SetUnicodeObj, zol_SetUnicodeObj) \
    SLOT(380, Zol_GetObjCharCount, zol_GetObjCharCount) \
    SLOT(381, Zol_GetObjChar, zol_GetObjChar) \
    SLOT(382, Zol_GetObjUnicode, zol_GetObjUnicode) \
    SLOT(383, Zol_GetObjCharRange, zol_GetObjCharRange) \
    SLOT(384, Zol_AppendUnicodeToObj, zol_AppendUnicodeToObj) \
    SLOT(385, Zol_ValueMatchesRegexp, zol_ValueMatchesRegexp) \
    SLOT(386, Zol_SetNotifier, zol_SetNotifier) \
    SLOT(387, Zol_ThreadQueryEntry1, zol_ThreadQueryEntry1) \
    SLOT(388, Zol_AppendAllChannelNames, zol_AppendAllChannelNames) \
    SLOT(389, Zol_AppendChannelNames, zol_AppendChannelNames) \
    TYPED(390, Zol_ProcObjCmd, zol_ProcObjCmd, Zol_ObjCmdProc *) \
    SLOT(391, Zol_RemoveSyncObjectB, zol_RemoveSyncObjectB) \
    SLOT(392, Zol_RemoveSyncObjectA, zol_RemoveSyncObjectA) \
    SLOT(393, Zol_ThreadQueryEntry2, zol_ThreadQueryEntry2) \
    SLOT(394, Zol_ReadUntranslated, zol_ReadUntranslated) \
    SLOT(395, Zol_WriteRaw, zol_WriteRaw) \
    SLOT(396, Zol_ChannelTopLayer, zol_ChannelTopLayer) \
    SLOT(397, Zol_PushedInputBytes, zol_PushedInputBytes) \
    SLOT(398, Zol_ChannelTypeName, zol_ChannelTypeName) \
    SLOT(399, Zol_ChannelTypeVersion, zol_ChannelTypeVersion) \
    SLOT(400, Zol_ChannelTypeSetBlocking, zol_ChannelTypeSetBlocking) \
    SLOT(401, Zol_ChannelTypeCloseInstance, zol_ChannelTypeCloseInstance) \
    SLOT(402, Zol_ChannelTypeCloseHalf, zol_ChannelTypeCloseHalf) \
    SLOT(403, Zol_ChannelTypeReadInput, zol_ChannelTypeReadInput) \
    SLOT(404, Zol_ChannelTypeWriteOutput, zol_ChannelTypeWriteOutput) \
    SLOT(405, Zol_ChannelTypeSeekTo, zol_ChannelTypeSeekTo) \
    SLOT(406, Zol_ChannelTypeApplyOption, zol_ChannelTypeApplyOption) \
    SLOT(407, Zol_ChannelTypeReportOption, zol_ChannelTypeReportOption) \
    SLOT(408, Zol_ChannelTypeWatchEvents, zol_ChannelTypeWatchEvents) \
    SLOT(409, Zol_ChannelTypeFetchHandle, zol_ChannelTypeFetchHandle) \
    SLOT(410, Zol_ChannelTypeFlushInstance, zol_ChannelTypeFlushInstance) \
    SLOT(411, Zol_ChannelTypeHandleReady, zol_ChannelTypeHandleReady) \
    SLOT(412, Zol_ThreadQueryEntry3, zol_ThreadQueryEntry3) \
    SLOT(413, Zol_IsChannelShared, zol_IsChannelShared) \
    SLOT(414, Zol_IsChannelRegistered, zol_IsChannelRegistered) \
    SLOT(415, Zol_CutChannel, zol_CutChannel) \
    SLOT(416, Zol_SpliceChannel, zol_SpliceChannel) \
    SLOT(417, ReleaseChannelResources, releaseChannelResources) \
    SLOT(418, Zol_ChannelNameInUse, zol_ChannelNameInUse) \
    SLOT(419, Zol_UnicodeCompareCharsNocase, zol_UnicodeCompareCharsNocase) \
    SLOT(420, Zol_UnicodeGlobMatch, zol_UnicodeGlobMatch) \
    SLOT(421, Zol_FindHashEntry, zol_FindHashEntry) \
    SLOT(422, Zol_CreateHashEntry, zol_CreateHashEntry) \
    SLOT(423, Zol_InitHashTableWithKeyType, zol_InitHashTableWithKeyType) \
    SLOT(424, ZolInitObjKeyedHashTable, zolInitObjKeyedHashTable) \
    SLOT(425, Zol_CommandTraceInfo, zol_CommandTraceInfo) \
    SLOT(426, Zol_TraceCommand, zol_TraceCommand) \
    SLOT(427, Zol_UntraceCommand, zol_UntraceCommand) \
    SLOT(428, Zol_AttemptAllocMemory, zol_AttemptAllocMemory) \
    SLOT(429, Zol_DebugAttemptAllocMemory, zol_DebugAttemptAllocMemory) \
    SLOT(430, Zol_AttemptReallocMemory, zol_AttemptReallocMemory) \
    SLOT(431, Zol_DebugAttemptReallocMemory, zol_DebugAttemptReallocMemory) \
    SLOT(432, Zol_AttemptSetObjLength, zol_AttemptSetObjLength) \
    SLOT(433, Zol_ChannelOwnerThread, zol_ChannelOwnerThread) \
    SLOT(434, Zol_GetUnicodeFromObj, zol_GetUnicodeFromObj) \
    SLOT(435, Zol_GetMathFuncInfo, zol_GetMathFuncInfo) \
    SLOT(436, Zol_ListMathFuncs, zol_ListMathFuncs) \
    SLOT(437, Zol_SubstituteObj, zol_SubstituteObj) \
    SLOT(438, Zol_DropChannelFromInterp, zol_DropChannelFromInterp) \
    SLOT(439, Zol_IsStdChannel, zol_IsStdChannel) \
    SLOT(440, Zol_PathCopyFile, zol_PathCopyFile) \
    SLOT(441, Zol_PathCopyDirectory, zol_PathCopyDirectory) \
    SLOT(442, Zol_PathMakeDirectory, zol_PathMakeDirectory) \
    SLOT(443, Zol_PathDelete, zol_PathDelete) \
    SLOT(444, Zol_PathLoad, zol_PathLoad) \
    SLOT(445, Zol_PathMatchInDirectory, zol_PathMatchInDirectory) \
    SLOT(446, Zol_PathLink, zol_PathLink) \
    SLOT(447, Zol_PathRemoveDirectory, zol_PathRemoveDirectory) \
    SLOT(448, Zol_PathRename, zol_PathRename) \
    SLOT(449, Zol_PathLstat, zol_PathLstat) \
    SLOT(450, Zol_PathSetTimes, zol_PathSetTimes) \
    SLOT(451, Zol_PathGetAttribute, zol_PathGetAttribute) \
    SLOT(452, Zol_PathSetAttribute, zol_PathSetAttribute) \
    SLOT(453, Zol_PathAttributeNames, zol_PathAttributeNames) \
    SLOT(454, Zol_PathStat, zol_PathStat) \
    SLOT(455, Zol_PathAccess, zol_PathAccess) \
    SLOT(456, Zol_PathOpenChannel, zol_PathOpenChannel) \
    SLOT(457, Zol_CurrentDirectory, zol_CurrentDirectory) \
    SLOT(458, Zol_ChangeDirectory, zol_ChangeDirectory) \
    SLOT(459, Zol_EnsurePathRep, zol_EnsurePathRep) \
    SLOT(460, Zol_PathJoinList, zol_PathJoinList) \
    SLOT(461, Zol_PathSplit, zol_PathSplit) \
    SLOT(462, Zol_PathsEqual, zol_PathsEqual) \
    SLOT(463, Zol_NormalizedPath, zol_NormalizedPath) \
    SLOT(464, Zol_PathJoin, zol_PathJoin) \
    SLOT(465, Zol_PathNativeRep, zol_PathNativeRep) \
    SLOT(466, Zol_TranslatedPath, zol_TranslatedPath) \
    SLOT(467, Zol_SourcePath, zol_SourcePath) \
    SLOT(468, Zol_PathFromNativeRep, zol_PathFromNativeRep) \
    SLOT(469, Zol_NativePathName, zol_NativePathName) \
    SLOT(470, Zol_DescribePathFilesystem, zol_DescribePathFilesystem) \
    SLOT(471, Zol_SeparatorForPath, zol_SeparatorForPath) \
    SLOT(472, Zol_GatherVolumes, zol_GatherVolumes) \
    SLOT(473, Zol_AddFilesystem, zol_AddFilesystem) \
    SLOT(474, Zol_RemoveFilesystem, zol_RemoveFilesystem) \
    SLOT(475, Zol_FilesystemClientData, zol_FilesystemClientData) \
    SLOT(476, Zol_TranslatedPathString, zol_TranslatedPathString) \
    SLOT(477, Zol_FilesystemForPath, zol_FilesystemForPath) \
    SLOT(478, Zol_PathType, zol_PathType) \
    SLOT(479, Zol_PendingOutputBytes, zol_PendingOutputBytes) \
    SLOT(480, Zol_FilesystemMountsChanged, zol_FilesystemMountsChanged) \
    SLOT(481, Zol_EvalTokensStandard, zol_EvalTokensStandard) \
    SLOT(482, Zol_CurrentTime, zol_CurrentTime) \
    SLOT(483, Zol_CreateObjTrace, zol_CreateObjTrace) \
    SLOT(484, Zol_GetCommandInfoFromToken, zol_GetCommandInfoFromToken) \
    SLOT(485, Zol_SetCommandInfoFromToken, zol_SetCommandInfoFromToken) \
    SLOT(486, Zol_DebugNewWideIntObj, zol_DebugNewWideIntObj) \
    SLOT(487, Zol_GetWideIntFromObj, zol_GetWideIntFromObj) \
    SLOT(488, Zol_NewWideIntObj, zol_NewWideIntObj) \
    SLOT(489, Zol_SetWideIntObj, zol_SetWideIntObj) \
    SLOT(490, Zol_AllocStatBuffer, zol_AllocStatBuffer) \
    SLOT(491, Zol_SeekChannel, zol_SeekChannel) \
    SLOT(492, Zol_TellChannel, zol_TellChannel)

/* The members that the rows become. */
#define ZOL_STUB_MEMBER(number, function, member) \
    __typeof__(&function) member;
/* For a row whose function has no declaration that an including file could see, so
   __typeof__(&function) cannot be used and the row spells the pointer type out. The function
   argument is dropped here, which lets a C extension compile this without knowing the function.
   Row 390 is the one such row of the main list and becomes "Zol_ObjCmdProc *zol_ProcObjCmd;". The
   matching initialiser in core/stubs.cpp applies static_cast<type> to the function's address, so a
   type that disagrees with the real declaration stops the build. */
#define ZOL_STUB_TYPED_MEMBER(number, function, member, type) type member;
/* Holds the place of an empty slot so that the slots after it keep their offsets. Pasting the
   number into the name keeps the members distinct: EMPTY(188) gives reserved188 and EMPTY(285)
   gives reserved285. The number must be a plain literal, since ## joins the argument as written,
   before any macro in it is expanded. Putting a function into an empty slot, or emptying a filled
   one, also means editing the matching list of empties in core/stubs.cpp, because RowsAre compares
   the two and fails the build when they differ. */
#define ZOL_STUB_EMPTY_MEMBER(number) ZolStubSlotProc *reserved##number;
/* Keeps the slot's final member name but gives it the placeholder type, so the function need not
   be declared yet. The initialiser stores NULL, so a caller has to test the slot before calling
   through it. The checks in core/stubs.cpp count such a row as not empty, so its number does not
   belong in the lists of empties. Turning the row into SLOT once the function exists changes the
   member's type and leaves its offset alone, since both forms are one pointer wide. */
#define ZOL_STUB_UNBUILT_MEMBER(number, member) ZolStubSlotProc *member;

/* These three names are declared ahead of ZolStubHooks, which needs only pointers to them. This
   type stays incomplete for a file that includes just this header: such a file can hold and pass
   the pointer, but cannot name a slot or take the size of the table. core/stubs.cpp gets the full
   record by including core/stubsint.h. */
struct ZolIntStubs;
/* Left incomplete here in the same way. C code has to write "struct ZolIntPlatStubs" with the
   keyword while only this declaration is in view, because a bare tag is a type name in C++ but not
   in C. That is why the declarations further down spell out the keyword. */
struct ZolIntPlatStubs;
/* Unlike the two above, this type is completed later in this header. It has to be named first
   because the records refer to each other: ZolStubHooks points at ZolPlatStubs, and ZolPlatStubs
   has a hooks word that points at ZolStubHooks. */
struct ZolPlatStubs;

/* The companion tables, reached from the main table's hooks word. */
typedef struct ZolStubHooks {
    /* First of three pointers that core/stubs.cpp fills by position from the addresses of the
       process-wide tables. Extensions read them at fixed offsets, 0, 8 and 16 with 8-byte
       pointers, so a new companion table belongs after the last one; inserting or reordering
       members would make extensions that are already built pick up the wrong table. */
    const struct ZolPlatStubs *zolPlatStubs;
    /* Zol_SetUpStubTables copies this pointer into zolIntStubsPtr, and does so only after the
       version requirement has succeeded. It copies the address and not the table, so the table has
       to stay in place for as long as an extension may call through it; the one installed here has
       static storage and lasts for the whole process. */
    const struct ZolIntStubs *zolIntStubs;
    /* Copied into zolIntPlatStubsPtr in the same step as the other two. The three are set
       together, either all from one hooks record or all to NULL when the main table has no hooks
       record, so a set-up that succeeds does not mix companions of different tables. */
    const struct ZolIntPlatStubs *zolIntPlatStubs;
} ZolStubHooks;

/* Slot n lies n pointers after the two head words. With 8-byte pointers the head takes 16 bytes (4
   for the magic word, 4 of padding, 8 for hooks), so slot 1 is at 24, slot 492 at 3952, and the
   record is 16 + 493 * 8 = 3960 bytes long. Built extensions carry these offsets, so a slot must
   keep its number and new slots go at the end. Adding one also means raising both counts of 493 in
   core/stubs.cpp. The record holds no slot count of its own, so its length cannot be read from it. */
typedef struct ZolStubs {
    /* Has to stay the first member: CheckStubSupport reads it before it accepts a pointer as a
       table, so its place cannot depend on anything else in the record. It is unsigned because
       ZOL_STUB_MAGIC is larger than a 32-bit signed int can hold. A table whose first word differs
       is turned down in the same way as a NULL pointer, and the caller gets NULL and a message in
       the interpreter's result. */
    unsigned int magic;
    /* In zolStubs this points at a static record in core/stubs.cpp. NULL is allowed:
       Zol_SetUpStubTables then sets the three companion pointers to NULL and still returns the
       version it found, so success alone does not promise that the companion tables are there. The
       member also fixes where the slots begin, as slot 0 follows directly after it. */
    const ZolStubHooks *hooks;
    /* The list is expanded with one macro for each kind of row, and each row becomes one member.
       SLOT(0, ...) turns into "__typeof__(&Zol_ProvidePackageData) zol_ProvidePackageData;", so a
       call through the slot is checked against the function's own signature, and the headers that
       declare the functions must be included above. core/stubs.cpp expands the same list into the
       initialisers, which keeps members and values in step. The macros must be passed in the
       list's order; the four kinds take 3, 4, 1 and 2 arguments, so a mix-up fails to compile. */
    ZOL_STUB_SLOTS(ZOL_STUB_MEMBER, ZOL_STUB_TYPED_MEMBER,
                   ZOL_STUB_EMPTY_MEMBER, ZOL_STUB_UNBUILT_MEMBER)
} ZolStubs;

/* The platform table has no slots. */
typedef struct ZolPlatStubs {
    /* Has the same type and place as in the main table, so the head of either record reads alike.
       With the hooks word it makes up the whole record: core/stubs.cpp asserts that
       sizeof(ZolPlatStubs) equals slotBase, the offset of slot 0 in the main table. Giving this
       table its first slot therefore means changing that assertion and the initialiser of
       zolPlatStubs along with the record. */
    unsigned int magic;
    /* NULL in zolPlatStubs, as companions are reached from the main table and do not lead on to
       further tables. The word is kept all the same so that slots added here would start at the
       same offset as in the main table, 16 with 8-byte pointers or 8 with 4-byte ones. */
    const ZolStubHooks *hooks;
} ZolPlatStubs;

/* The head of every interpreter record as an extension sees it: the result
 * fields and the interpreter's public function table, which is how an
 * extension's initialisation procedure finds the table from the
 * interpreter it is handed. */
typedef struct ZolPublicInterp {
    /* The first member, so it sits at offset 0 of the interpreter record. These four fields are a
       view laid over the front of Zol_Interp, not a separate object: an extension treats the
       interpreter pointer it is given as a pointer to this record. core/stubs.cpp compares the
       offset of each field with its counterpart in Zol_Interp, so moving one there without the
       other stops the build, while a new interpreter field can go after stubTable without
       disturbing them. */
    char *result;
    /* One pointer after result, which is offset 8 with 8-byte pointers. The assertions compare
       offsets and not types, so a change to the type of this field in Zol_Interp that keeps its
       size would still build; the two declarations have to be kept alike by hand. */
    Zol_FreeProc *freeProc;
    /* An int between pointers: with 8-byte pointers it takes bytes 16 to 19, and 4 bytes of
       padding follow before stubTable at 24. With 4-byte pointers there is no padding and
       stubTable is at 12. Extensions rely on the compiler's normal alignment to arrive at the same
       places, so the record must not be packed on one side only. */
    int errorLine;
    /* An extension that is not linked against the interpreter has no function to call until it has
       read this pointer, so this is the one step that depends on the field's offset and not on a
       slot. It may be NULL or lead to a table with another first word; CheckStubSupport turns both
       down. The table is const and shared by its users, so a slot is not to be replaced through
       this pointer. */
    const ZolStubs *stubTable;
} ZolPublicInterp;

/* The process-wide tables. */
ZOL_EXTERN const ZolStubs zolStubs;
/* Defined in core/stubs.cpp with the magic word and a NULL hooks word. The explicit extern in the
   definition matters: a const object at namespace scope in C++ otherwise has internal linkage and
   could not be reached from other files. An extension that does not link against the interpreter
   gets at this table through the hooks record or zolPlatStubsPtr, not by this name. */
ZOL_EXTERN const ZolPlatStubs zolPlatStubs;

/* The tables that the last successful Zol_SetUpStubTables found; NULL
 * before it (the internal and internal platform tables are declared in
 * core/stubsint.h). */
ZOL_EXTERN const ZolStubs *zolStubsPtr;
/* Set from the hooks record as the last step of Zol_SetUpStubTables, after the main table has been
   accepted and the version requirement has passed through its slot 1. It may be NULL even after
   success, when the main table has no hooks record. A requirement that fails puts zolStubsPtr back
   to NULL and returns before this assignment, so zolStubsPtr and the returned version are what
   tell whether set-up worked. */
ZOL_EXTERN const ZolPlatStubs *zolPlatStubsPtr;
/* Calling through this pointer needs the full record from core/stubsint.h; with this header alone
   it can only be tested or passed on. Test it for NULL first, and then the slot as well where the
   slot may be empty: 36 of the 169 slots are, beginning with slot 0, and they hold NULL. */
ZOL_EXTERN const struct ZolIntStubs *zolIntStubsPtr;
/* Follows the same rules as zolIntStubsPtr. Its table has 10 slots, of which slot 5 is empty; with
   8-byte pointers that slot is at 16 + 5 * 8 = 56 in a record of 96 bytes. The pointer is shared
   by the whole process and not kept for each interpreter: once zolStubsPtr is set, a later
   Zol_SetUpStubTables call goes on using that table and does not look up the one in the
   interpreter it is given. */
ZOL_EXTERN const struct ZolIntPlatStubs *zolIntPlatStubsPtr;

/* The interpreter's table when it carries one that starts with the magic
 * word; otherwise NULL, with the reason in the interpreter's result. */
ZOL_EXTERN const ZolStubs *CheckStubSupport(Zol_Interp *interp);

#endif /* ZOL_STUBS_H */
